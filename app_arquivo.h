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
#include "app_mudanca.h"
#include "app_partes.h"
#include "app_versoes.h"
#include "app_versoes_notas.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

enum class Gravacao { gravada, sem_mudanca, erro };

/// Aplica a mudança (app_mudanca.h) ao arquivo como uma transação: só uma
/// cópia do programa grava por vez, o arquivo é lido e validado de novo, a
/// lista nova vai para um temporário (só do dono até ficar pronto) que toma
/// o lugar do original se ele ainda for o que foi lido; se o arquivo mudou
/// por fora no meio, a mudança é aplicada de novo ao conteúdo novo. Nada é
/// escrito se nenhum investimento muda (Gravacao::sem_mudanca). Devolve
/// Gravacao::erro, com o motivo em *erro e o arquivo como estava, se a
/// leitura, a mudança (um id digitado que não é número, um CSV com uma linha
/// ruim) ou a gravação falha. O que a mudança fez vai para *feito. O que o
/// usuário deve saber sem que a gravação falhe (a espera por outra cópia, um
/// dono que não pôde ser mantido) vai para a saída de erros como aviso; o
/// que acontece com a trava na mão só depois de soltá-la.
Gravacao gravar_mudanca(const std::string& caminho, const Mudanca& mudanca, Feito* feito, std::string* erro);

// ---------------------------------------------------------------------------
// Versões

/// Uma versão guardada do arquivo (app_versoes.h): quantos investimentos
/// tem e o total deles (da nota dela, ou lidos; `contada` diz se se sabe),
/// ou, se ela não é uma lista de investimentos, o motivo em `erro`; e o que
/// veio depois dela, da nota.
struct VersaoDoArquivo {
  Versao versao;
  std::string caminho;  // para as mensagens
  size_t investimentos = 0;
  __int128 total = 0;
  bool contada = false;
  std::string erro;
  OQueVeioDepois depois;
};

/// As versões guardadas e a caminhada de desfazer e refazer.
struct HistoriaDoArquivo {
  std::vector<VersaoDoArquivo> versoes;  // da mais nova para a mais velha
  bool com_caminhada = false;            // há uma caminhada gravada
  bool caminhada_vale = false;           // e ela descreve o arquivo de agora
  Caminhada caminhada;
};

/// As versões guardadas do arquivo (links seguidos), da mais nova para a
/// mais velha, e a caminhada; nenhuma se nenhuma gravação guardou uma ainda.
/// Com `ler_sem_nota`, cada versão sem nota é lida inteira para a conta.
/// false com *erro se o diretório delas não pode ser aberto.
bool listar_versoes_do_arquivo(const std::string& caminho, bool ler_sem_nota, HistoriaDoArquivo* historia,
                               std::string* erro);

/// Os lugares em que nenhum destino do usuário (--exportar, --relatorio) pode
/// escrever: o próprio arquivo de dados (pelo nome no diretório dele, antes
/// mesmo de ele existir, e pela identidade, chegue-se a ele por onde for) e o
/// diretório das versões dele. `outro_nome` é o que a mensagem sugere no
/// lugar do arquivo de dados.
std::vector<LugarProibido> lugares_do_arquivo_de_dados(const std::string& caminho,
                                                       std::string_view outro_nome = "investimentos.csv");

/// Grava os seis investimentos de exemplo no arquivo, por cima do que houver.
/// Nenhuma tela os grava: servem a quem quer começar com dados. Devolve false
/// e explica em *erro se falhar.
bool criar_investimentos_inciais(const std::string& caminho, std::string* erro);
