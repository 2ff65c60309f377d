// COFRALI: o arquivo de dados no disco.
//
// Duas operações, as duas sobre o caminho dado, que é lido de novo a cada
// chamada (nada fica guardado entre uma e outra): percorrer os registros, para
// as telas; e gravar uma mudança, como uma transação travada contra outras
// cópias do programa, aplicada ao conteúdo que o arquivo tiver na hora, e
// atômica (um temporário que toma o lugar do original). As mensagens de erro
// dizem o caminho: "lendo 'investimentos.json': ...".
#pragma once

#include "app_escritor.h"
#include "app_investimento.h"
#include "app_partes.h"
#include "app_versoes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Leitura

/// Quem recebe, um a um, os investimentos lidos. O objeto é reaproveitado de
/// um para o outro: quem quer guardar um o copia ou o leva (std::move; um
/// registro de megabytes não fica duas vezes na memória), e a leitura não o
/// usa mais depois.
using VisitarInvestimento = std::function<void(Investimento& investimento)>;

/// Lê o arquivo e entrega cada investimento, na ordem, a `visitar`; um
/// arquivo que não existe é a lista vazia. Devolve false e explica em *erro
/// (com elemento, membro ou linha e coluna) quando o arquivo não pode ser
/// lido ou não é uma lista de investimentos; `visitar` pode já ter visto parte
/// dela.
bool percorrer_investimentos(const std::string& caminho, const VisitarInvestimento& visitar, std::string* erro);

/// Como percorrer_investimentos, mas faz cada passada de `passadas`, uma
/// depois da outra, pelo mesmo arquivo aberto; um arquivo grande é lido em
/// partes ao mesmo tempo (app_partes.h).
bool percorrer_investimentos_em_partes(const std::string& caminho,
                                       const std::vector<const LeituraEmPartes*>& passadas, std::string* erro);

// ---------------------------------------------------------------------------
// Gravação

/// O que uma mudança faz com um investimento.
enum class Efeito { manter, alterar, tirar, falhar };

/// Uma mudança no arquivo de dados. Ela é aplicada ao conteúdo que o arquivo
/// tem na hora de gravar, e pode ser aplicada de novo do começo se o arquivo
/// mudar por fora no meio: `recomecar` é chamada antes de cada tentativa.
struct Mudanca {
  std::function<void()> recomecar;
  /// Cada investimento, em ordem. Para `alterar`, escreve em *alterado a nova
  /// forma dele; `falhar` (com *erro) abandona a gravação. Vazia: manter todos.
  /// Para `alterar` e `tirar`, pode levar o que quiser de `atual`
  /// (std::move): a gravação não o usa mais.
  std::function<Efeito(Investimento& atual, Investimento* alterado, std::string* erro)> mudar;
  /// Se existe, diz, só olhando para o investimento (as threads das partes a
  /// chamam ao mesmo tempo), se `mudar` pode fazer com ele outra coisa que
  /// mantê-lo, ou mexer no que ela guarda. Os outros ficam como estão sem
  /// passar por `mudar`, e um arquivo grande é copiado em partes, como sem
  /// `mudar`.
  std::function<bool(const Investimento& atual)> pode_mudar;
  /// Onde `mudar` escreve o alterado; sem ele, num lugar da própria gravação.
  /// Quem ainda quer o alterado depois (para confirmá-lo) dá o seu lugar: um
  /// registro de megabytes não precisa ser copiado para sair dela.
  Investimento* alterado = nullptr;
  /// Se existe, é chamada depois do último com o maior id da lista (nenhum
  /// se ela está vazia) e monta um investimento para o fim; false (com *erro)
  /// abandona a gravação.
  std::function<bool(std::optional<int64_t> maior_id, Investimento* novo, std::string* erro)> acrescentar;
  /// Se existe, é chamada depois do último com o maior id da lista e põe no
  /// fim, com `por_no_fim`, quantos investimentos quiser (cada um com o seu
  /// id); false (com *erro) abandona a gravação. Nenhum posto: sem mudança.
  std::function<bool(std::optional<int64_t> maior_id, const std::function<void(const Investimento&)>& por_no_fim,
                     std::string* erro)>
      acrescentar_varios;
  /// Se existe, a lista inteira é trocada por esta, seja o que for que o
  /// arquivo tenha (e ele nem precisa ser uma lista).
  std::optional<std::vector<Investimento>> substituir;
  /// Se existe, a lista inteira passa a ser, byte a byte, a versão guardada
  /// com este nome (app_versoes.h), lida antes como uma lista de
  /// investimentos: cada um dela vai para `ver_restaurado`.
  std::optional<std::string> restaurar;
  VisitarInvestimento ver_restaurado;
};

enum class Gravacao { gravada, sem_mudanca, erro };

/// Aplica a mudança ao arquivo como uma transação: só uma cópia do programa
/// grava por vez, o arquivo é lido e validado de novo, a lista nova vai para
/// um temporário (só do dono até ficar pronto) que toma o lugar do original
/// se ele ainda for o que foi lido. Nada é escrito se nenhum investimento
/// muda (Gravacao::sem_mudanca). Devolve Gravacao::erro, com o motivo em
/// *erro e o arquivo como estava, se a leitura, a mudança ou a gravação
/// falha. O que o usuário deve saber sem que a gravação falhe (a espera por
/// outra cópia, um dono que não pôde ser mantido) vai para a saída de erros
/// como aviso; o que acontece com a trava na mão só depois de soltá-la.
Gravacao gravar_mudanca(const std::string& caminho, const Mudanca& mudanca, std::string* erro);

// ---------------------------------------------------------------------------
// Versões

/// Uma versão guardada do arquivo (app_versoes.h), lida: quantos
/// investimentos tem e o total deles, ou, se ela não é uma lista de
/// investimentos, o motivo em `erro`.
struct VersaoDoArquivo {
  Versao versao;
  std::string caminho;  // para as mensagens
  size_t investimentos = 0;
  __int128 total = 0;
  std::string erro;
};

/// As versões guardadas do arquivo (links seguidos), da mais nova para a
/// mais velha, cada uma lida; nenhuma se nenhuma gravação guardou uma ainda.
/// false com *erro se o diretório delas não pode ser aberto.
bool listar_versoes_do_arquivo(const std::string& caminho, std::vector<VersaoDoArquivo>* versoes,
                               std::string* erro);

/// Os lugares em que nenhum destino do usuário (--exportar) pode escrever:
/// o próprio arquivo de dados (pelo nome no diretório dele, antes mesmo de
/// ele existir, e pela identidade, chegue-se a ele por onde for) e o
/// diretório das versões dele.
std::vector<LugarProibido> lugares_do_arquivo_de_dados(const std::string& caminho);

/// Grava os seis investimentos de exemplo no arquivo, por cima do que houver.
/// Nenhuma tela os grava: servem a quem quer começar com dados. Devolve false
/// e explica em *erro se falhar.
bool criar_investimentos_inciais(const std::string& caminho, std::string* erro);
