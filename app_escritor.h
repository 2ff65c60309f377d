// COFRALI: o escritor, o único jeito de o programa escrever um arquivo.
//
// Todo arquivo que o programa escreve (o de dados, a cópia de uma versão, o
// exportado) nasce inteiro num temporário do diretório dele, só do dono até
// ficar pronto, ganha o dono, o modo e os atributos do que substitui, vai ao
// disco e só então toma o lugar do nome, numa troca atômica: quem olha vê o
// arquivo velho ou o novo, nunca um pela metade. O que o usuário dá como
// destino (--exportar) passa pelas mesmas conferências que o arquivo de
// dados: para onde o caminho leva agora, links, tipo, o próprio arquivo de
// dados. O que não é um arquivo comum (um pipe, um terminal, /dev/null) é
// escrito no lugar, e um descritor que o processo já tem (/dev/stdout) é
// escrito direto. Tudo passa pela tabela do sistema (app_sistema.h), e assim
// um teste faz falhar qualquer passo de qualquer um deles.
//
// Quem chama dá o contexto das mensagens ("gravando 'x': ..."): as daqui
// dizem só o motivo.
#pragma once

#include "app_sistema.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Os temporários

/// O nome dos temporários de um processo: cofrali-<processo>.tmp, curto para
/// caber ao lado de um alvo de nome longo, e diz de quem é.
std::string nomear_temporario(unsigned long processo);

/// Com a trava do diretório na mão (nenhuma outra cópia está gravando ali),
/// apaga os temporários que uma gravação morta deixou: só os de um processo
/// que não existe mais, ou com o número deste, que só pode ser de um morto
/// que o usou antes.
void limpar_temporarios_abandonados(const Diretorio& diretorio);

// ---------------------------------------------------------------------------
// Um arquivo novo, a caminho de tomar o lugar de um nome

/// Um temporário que não tomou lugar nenhum é apagado ao sair de escopo,
/// por qualquer caminho (a memória que acaba no meio, inclusive): nenhum fica
/// para trás com uma cópia dos dados. Quem quer saber se ele não pôde ser
/// apagado chama descartar_arquivo_novo antes.
struct ArquivoNovo {
  const Diretorio* diretorio = nullptr;
  std::string temporario;  // o nome dele no diretório; "" até ser criado
  Descritor descritor;
  Erro falha;              // a primeira falha de escrita; as seguintes nem tentam
  int64_t escritos = 0;    // os bytes já escritos
  int64_t adiantados = 0;  // os que já começaram a ir ao disco
  ArquivoNovo() = default;
  ArquivoNovo(const ArquivoNovo&) = delete;
  ArquivoNovo& operator=(const ArquivoNovo&) = delete;
  ~ArquivoNovo();
};

/// Cria o temporário no diretório: só do dono enquanto nasce, se vai
/// receber o modo de um original; com `como_arquivo_novo`, como qualquer
/// programa cria um arquivo.
Erro criar_arquivo_novo(const Diretorio& diretorio, bool como_arquivo_novo, ArquivoNovo* novo);

/// A mensagem de um temporário que não pôde ser criado no diretório.
std::string explicar_temporario_nao_criado(const Diretorio& diretorio, const Erro& erro);

/// Escreve no temporário; uma falha fica guardada para terminar_arquivo_novo.
/// De tanto em tanto o sistema começa a levar ao disco o que já foi escrito,
/// e a espera do fim é só a do último trecho.
void escrever_no_arquivo_novo(ArquivoNovo* novo, std::string_view texto);

/// Põe no temporário, ainda vazio, o conteúdo inteiro do arquivo aberto em
/// `origem`, pela cópia do sistema (copiar_conteudo: onde o sistema de
/// arquivos deixa, sem copiar os blocos); uma falha fica guardada para
/// terminar_arquivo_novo, como a de uma escrita.
void copiar_para_arquivo_novo(ArquivoNovo* novo, int origem);

/// Termina o temporário: a falha de escrita, se houve; o dono, o grupo, o
/// modo e os atributos do original aberto em `original` (lido como `lida`;
/// sem original, o que ele ganhou ao nascer); o disco; a criptografia do
/// original, onde o sistema a tem. O que não pôde ser
/// mantido do original vai para *aviso. Fecha o temporário.
Erro terminar_arquivo_novo(ArquivoNovo* novo, int original, const Identidade& lida, std::string* aviso);

/// Troca `nome` pelo temporário terminado, se `conferir` diz que o que está
/// lá ainda é o que foi lido (sem original, só ocupa um lugar livre).
Troca trocar_pelo_arquivo_novo(ArquivoNovo* novo, const std::string& nome, bool original_existe,
                               const std::function<bool()>& conferir);

/// Apaga o temporário que não tomou lugar nenhum. Se ele não pode ser
/// apagado (num diretório em que só se acrescenta, por exemplo), devolve o
/// aviso: ele guarda uma cópia inteira dos dados.
std::string descartar_arquivo_novo(ArquivoNovo* novo);

// ---------------------------------------------------------------------------
// O diretório de um arquivo a ser substituído

/// Abre e trava o diretório em que o arquivo de verdade do caminho está
/// (links seguidos) e põe em *nome o nome dele lá; se a trava não vem logo,
/// avisa na saída de erros que espera outra cópia. Com a trava na mão, o nome
/// é conferido de novo: vazio se, enquanto esperava, o link passou a outro
/// diretório (quem chama tenta de novo). false, com o motivo, se o diretório
/// não pode ser aberto ou travado.
bool travar_diretorio_do_arquivo(const std::string& caminho, Diretorio* diretorio, std::string* nome,
                                 std::string* erro);

/// Por que o arquivo aberto em `original` (-1 se não existe), ou o
/// diretório, não pode ser trocado: imutável ou só de acréscimos (chattr).
/// "" se pode. Visto antes de escrever qualquer coisa.
std::string explicar_bloqueio(const Diretorio& diretorio, int original);

/// Se o usuário pode escrever no próprio arquivo `nome`: trocá-lo pede só o
/// diretório, mas um arquivo somente leitura não deve mudar (root pode, como
/// em qualquer editor). O erro já vem explicado.
Erro conferir_gravavel(const Diretorio& diretorio, const std::string& nome);

/// Se o caminho ainda leva, pelo diretório travado, ao arquivo lido, sem
/// mudança nenhuma (ou a nenhum, se nenhum foi lido).
bool ainda_e_o_que_foi_lido(const std::string& caminho, const Diretorio& diretorio, const std::string& nome,
                            const Identidade& lida);

/// Por que a troca não aconteceu. Um arquivo montado por cima (um
/// contêiner) dá EBUSY, que por si só diria "em uso por outro programa".
std::string explicar_troca_recusada(const Diretorio& diretorio, const std::string& nome, const Erro& erro);

// ---------------------------------------------------------------------------
// Um destino dado pelo usuário

/// Um lugar em que um destino não pode estar: um diretório (identificado),
/// inteiro ou só um nome dele, ou um arquivo (identificado), e o porquê.
struct LugarProibido {
  Identidade diretorio;  // existe == false: nenhum diretório
  std::string nome;      // "" é o diretório inteiro
  Identidade arquivo;    // existe == false: nenhum arquivo
  std::string motivo;
};

/// Um destino aberto para escrever.
struct Destino {
  enum class Forma { descritor, no_lugar, trocado };
  Forma forma = Forma::trocado;
  int descritor = -1;        // onde se escreve, nas duas primeiras formas
  Descritor no_lugar;        // o aberto no lugar
  Diretorio diretorio;       // travado, na troca
  std::string nome;          // o nome de verdade dentro dele
  Descritor antigo;          // o que havia lá, que empresta dono e modo
  Identidade lido;           // ele, como foi aberto
  ArquivoNovo novo;
  std::string caminho;       // o de verdade, links seguidos
};

/// Abre o destino como ele é agora: um descritor que o processo já tem, o
/// que não é um arquivo comum (escrito no lugar), ou um arquivo comum, novo
/// ou não (um temporário no diretório dele, travado). Recusa, com o motivo,
/// um diretório, um arquivo somente leitura ou bloqueado, e qualquer lugar
/// de `proibidos`. Na troca, os pedidos de término esperam até o fim
/// (fechar_destino), como numa gravação do arquivo de dados.
bool abrir_destino(const std::string& caminho, const std::vector<LugarProibido>& proibidos, Destino* destino,
                   std::string* erro);

/// Escreve no destino; uma falha fica guardada para fechar_destino.
void escrever_no_destino(Destino* destino, std::string_view texto);

/// Termina o destino. Com `confirmar`, o escrito fica: na troca, o
/// temporário vai ao disco e toma o lugar do que havia; false, com o motivo,
/// se algo falhou (na troca, o destino fica como estava). Sem `confirmar`, o
/// que foi escrito na troca é descartado. O que não pôde ser mantido (o dono
/// de antes, o temporário que não se apagou) vai para *avisos.
bool fechar_destino(Destino* destino, bool confirmar, std::vector<std::string>* avisos, std::string* erro);
