// COFRALI: o que o programa pede ao sistema operacional.
//
// Uma interface só, com duas metades: app_sistema_posix.cpp (Linux e outros
// POSIX) e app_sistema_windows.cpp, das quais o CMake compila uma. O que as
// duas têm em comum (as mensagens de erro, a comparação de versões) está em
// app_sistema.cpp.
//
// Quem falha devolve false (ou -1) com o motivo em errno, que
// descrever_errno põe em português; quem chama acrescenta o contexto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Erros e o começo do processo

/// O erro do sistema em português.
std::string descrever_errno(int numero);

/// Prepara o processo, antes de qualquer outra coisa: garante abertos os
/// descritores 0, 1 e 2 (no /dev/null os que estiverem fechados; sem isso, o
/// primeiro arquivo que o programa ou uma biblioteca abrisse viraria a
/// entrada padrão, e o menu leria dele linhas que ninguém digitou) e faz de
/// passar do limite de tamanho de arquivo um erro de gravação comum, em vez
/// de um sinal que mata o programa no meio dela.
void preparar_processo();

// ---------------------------------------------------------------------------
// Arquivos

/// O que distingue uma versão de um arquivo de outra: o mesmo arquivo
/// (volume e número) com o mesmo tamanho e as mesmas datas.
struct Identidade {
  bool existe = false;
  uint64_t dispositivo = 0, numero = 0, numero_alto = 0;
  int64_t tamanho = 0, modificado = 0, mudado = 0;
  // Não distinguem versões: são o que o arquivo novo herda do que foi lido.
  unsigned dono = 0, grupo = 0, modo = 0;
  uint64_t ligacoes = 1;  // quantos nomes (links físicos) o arquivo tem
  int64_t criado = 0;     // quando o arquivo nasceu, onde o sistema guarda
};

bool mesmo_arquivo(const Identidade& a, const Identidade& b);
bool mesma_versao(const Identidade& a, const Identidade& b);

/// O diretório de um caminho, com a barra final ("" para o diretório atual).
std::string diretorio_de(const std::string& caminho);

/// Como um arquivo que não é comum aparece nas mensagens.
std::string recusar_tipo(bool diretorio, bool fifo, bool dispositivo);

/// Abre para ler, seguindo links, só um arquivo comum. Devolve o descritor,
/// ou -1 com errno e, em *erro, a explicação (um FIFO, um diretório...).
int abrir_arquivo_comum(const std::string& caminho, std::string* erro);

/// Identifica o arquivo aberto. Devolve false com errno se falhar.
bool identificar_aberto(int descritor, Identidade* identidade);

/// Identifica o arquivo do caminho, seguindo links; um caminho que não
/// existe é identificado como tal (existe == false), sem erro.
bool identificar_caminho(const std::string& caminho, Identidade* identidade);

/// Lê até `espaco` bytes. Devolve quantos leu, 0 no fim, -1 com errno.
ptrdiff_t ler_pedaco(int descritor, char* destino, size_t espaco);

/// Volta ao começo do arquivo aberto. false com errno se falhar.
bool voltar_ao_comeco(int descritor);

void fechar(int descritor);

/// Um buffer de ao menos `tamanho` bytes, o mesmo de uma chamada para a
/// outra (só cresce). nullptr se não houver memória.
char* obter_buffer_de_leitura(size_t tamanho);

/// Segue os links simbólicos até o arquivo de verdade (que pode não existir
/// ainda). false com errno se um link não pode ser lido ou há links demais.
bool resolver_links(const std::string& caminho, std::string* destino);

// ---------------------------------------------------------------------------
// O diretório da gravação
//
// A gravação abre o diretório do arquivo uma vez, trava-o contra outras
// cópias do programa e faz tudo o mais em relação a ele: se um link no
// caminho muda no meio, a trava, o temporário e a troca continuam no mesmo
// diretório.

struct Diretorio {
  std::string caminho;      // como se mostra nas mensagens ("." é o atual)
  std::string prefixo;      // o que vem antes de um nome ("" é o atual)
  intptr_t alca = -1;       // o diretório aberto
  intptr_t trava = 0;       // onde o sistema pede, o objeto da trava
};

/// Abre o diretório cujo prefixo é dado ("" é o atual, senão com a barra
/// final). false com errno se falhar.
bool abrir_diretorio(const std::string& prefixo, Diretorio* diretorio);

/// Fecha o diretório e solta a trava, se houver.
void fechar_diretorio(Diretorio* diretorio);

/// Identifica o diretório aberto. false com errno se falhar.
bool identificar_diretorio(const Diretorio& diretorio, Identidade* identidade);

/// Quem é avisado quando a trava não vem logo, com o número do processo que
/// a segura (0 se não se sabe).
using AvisarEspera = std::function<void(unsigned long processo)>;

/// Trava o diretório contra outras cópias do programa, esperando o tempo que
/// for (um Ctrl+C durante a espera encerra o programa); se a trava não vem em
/// cerca de um segundo, chama `avisar` uma vez e continua esperando. Volta
/// com os pedidos de término segurados (segurar_sinais), que quem trava solta
/// depois de fechar o diretório: nenhuma cópia para com a trava na mão. A
/// trava some com o processo. false com errno se falhar.
bool travar_diretorio(Diretorio* diretorio, const AvisarEspera& avisar);

/// Abre para ler o arquivo `nome` do diretório, sem seguir um link, só se
/// for um arquivo comum. Devolve o descritor, ou -1 com errno (ENOENT se não
/// existe) e a explicação em *erro.
int abrir_no_diretorio(const Diretorio& diretorio, const std::string& nome, std::string* erro);

/// Identifica `nome` no diretório, sem seguir um link; um nome que não
/// existe é identificado como tal, sem erro. false com errno se falhar.
bool identificar_no_diretorio(const Diretorio& diretorio, const std::string& nome, Identidade* identidade);

/// Diz se este usuário pode escrever em `nome`, pelas permissões do próprio
/// arquivo (modo, ACL, ids efetivos): trocar o arquivo por outro só pede o
/// diretório, mas um arquivo somente leitura não deve mudar. false com errno
/// (EACCES, EROFS...) se não pode.
bool pode_escrever(const Diretorio& diretorio, const std::string& nome);

/// Cria `nome` no diretório para escrever, só se ele não existe, legível só
/// pelo dono. Devolve o descritor, ou -1 com errno.
int criar_exclusivo(const Diretorio& diretorio, const std::string& nome);

/// Escreve tudo. false com errno se falhar.
bool escrever_tudo(int descritor, std::string_view conteudo);

/// Apaga `nome` do diretório. false com errno se falhar.
bool apagar(const Diretorio& diretorio, const std::string& nome);

/// Os nomes que começam com `comeco` no diretório.
std::vector<std::string> listar_nomes(const Diretorio& diretorio, const std::string& comeco);

unsigned long processo_atual();

/// Diz se o processo ainda existe e pode ser o dono de um arquivo criado
/// quando `arquivo` diz (o número de um morto pode já ser de outro processo).
/// Na dúvida (sem permissão para olhar), diz que sim.
bool processo_vivo(unsigned long processo, const Identidade& arquivo);

/// Dá ao arquivo novo o dono, o grupo, o modo e os atributos estendidos (a
/// ACL entre eles) do original; sem original, o modo que o umask daria a um
/// arquivo novo. O que não pode ser mantido (o dono, para quem não é root;
/// um atributo) não impede a gravação: fica explicado em *aviso. false com
/// errno se o modo não pode ser dado.
bool dar_dono_e_modo(int novo, int original, const Identidade& lida, std::string* aviso);

/// Leva ao disco o conteúdo do arquivo. false com errno se falhar.
bool levar_ao_disco(int descritor);

/// O resultado de trocar o arquivo pelo temporário.
enum class Troca { trocado, mudou_por_fora, falhou };

/// Troca `nome` pelo temporário `novo`, ambos no diretório, se `conferir`
/// diz que o arquivo ainda é o que foi lido (conferido de novo antes de cada
/// nova tentativa, onde o sistema pede tentar de novo). Sem original, só
/// ocupa um lugar livre: um arquivo criado por outro nesse meio-tempo não é
/// sobrescrito (mudou_por_fora). falhou vem com errno.
Troca trocar_arquivo(const Diretorio& diretorio, const std::string& novo, const std::string& nome,
                     bool original_existe, const std::function<bool()>& conferir);

/// Leva ao disco a entrada do diretório que a troca mudou. false com errno.
bool sincronizar_diretorio(const Diretorio& diretorio);

// ---------------------------------------------------------------------------
// Sinais

/// Os pedidos de término (Ctrl+C, fechar o terminal, Ctrl+Z...) esperam
/// pendentes entre segurar_sinais e soltar_sinais, e chegam depois com a
/// ação de sempre: a gravação termina ou é desfeita antes.
void segurar_sinais();
void soltar_sinais();

/// Inicia uma thread solta que nunca recebe os pedidos de término: eles vão
/// sempre para a principal, que os segura enquanto grava.
void iniciar_thread_sem_sinais(std::function<void()> funcao);
