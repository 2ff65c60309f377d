// Apoio aos testes de ponta a ponta: roda o executável do cofrali num
// diretório temporário, com uma entrada preparada, e devolve o que ele
// escreveu; e monta as telas esperadas a partir dos textos do programa.
#pragma once

#include "app_investimento.h"
#include "semente.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

struct Execucao {
  std::string saida;   // a saída padrão, byte a byte
  std::string erros;   // a saída de erros
  int status = -1;     // o código de saída, ou 128 + o sinal que o matou
};

struct OpcoesExecucao {
  long limite_tamanho_arquivo = -1;     // RLIMIT_FSIZE do processo, em bytes
  long limite_memoria = -1;             // RLIMIT_AS do processo, em bytes
  long limite_descritores = -1;         // RLIMIT_NOFILE do processo
  long limite_processos = -1;           // RLIMIT_NPROC, posto depois de virar o usuário comum
  bool usuario_comum = false;           // como root, roda como nobody (65534)
  std::string saida_padrao;             // um arquivo para a saída padrão (ex.: /dev/full)
  std::string entrada_padrao;           // um caminho para a entrada padrão (ex.: um diretório),
  int modo_da_entrada = 0;              // aberto com este modo (O_RDONLY, O_WRONLY)
  std::vector<std::string> ambiente;    // "NOME=valor" a acrescentar
  std::vector<int> fechados;            // descritores padrão (0, 1, 2) fechados ao rodar
  bool grupo_proprio = false;           // num grupo de processos só dele, como um
                                        // comando de um shell com controle de tarefas
  int mascara = -1;                     // o umask do processo, se não -1
  bool erros_na_saida = false;          // a saída de erros no mesmo arquivo da padrão (2>&1)
  std::vector<std::string> argumentos;  // depois do nome do programa
  // (origem, destino): arquivos montados (bind) sobre outros só para o
  // programa, num espaço de montagens só dele; sem como isolá-lo, o status é
  // STATUS_SEM_MONTAGEM_PRIVADA
  std::vector<std::pair<std::string, std::string>> montagens;
};

/// O status de uma execução com `montagens` onde elas não podem ficar só
/// para o programa (um chroot cujas montagens propagam para fora).
inline constexpr int STATUS_SEM_MONTAGEM_PRIVADA = 125;

/// O uid de quem o programa é rodado com usuario_comum.
inline constexpr unsigned USUARIO_COMUM = 65534;

/// O comando que roda o programa: COFRALI_COMANDO (por exemplo "wine
/// build-windows/cofrali.exe") ou o executável desta compilação.
std::vector<std::string> comando_do_programa();

/// Se o programa testado é o do Windows, sob o Wine. É o único jeito de um
/// teste (ou uma linha de uma tabela) ficar fora do Wine, sempre com o motivo
/// ao lado: GTEST_SKIP() << "...".
bool sob_o_wine();

/// Espera `pronto` dar true, olhando de `intervalo` em `intervalo`, por até
/// `limite`. Devolve o que `pronto` diz no fim.
bool esperar_ate(const std::function<bool()>& pronto,
                 std::chrono::microseconds intervalo = std::chrono::milliseconds(1),
                 std::chrono::seconds limite = std::chrono::seconds(20));

/// Num apoio dos testes que não pode seguir se algo falhou: lança uma
/// exceção, e o GoogleTest encerra o teste inteiro com `o_que` (um ASSERT_
/// dentro do apoio encerraria só o apoio, e o teste seguiria).
void exigir(bool condicao, const std::string& o_que);

/// Um caso de uma tabela que não roda aqui: diz qual e por quê na saída do
/// teste, e o caso segue para o próximo. Nenhum caso fica de fora calado.
void pular_caso(const std::string& caso, const std::string& motivo);

/// Roda o programa em `diretorio` com `entrada` na entrada padrão; com
/// `antes`, o comando roda por meio dele (por exemplo strace e as suas opções).
Execucao executar_cofrali(const std::string& diretorio, const std::string& entrada,
                          const OpcoesExecucao& opcoes = {}, const std::vector<std::string>& antes = {});

/// Um programa rodando, conversado por pipes como um usuário faria.
struct Sessao {
  pid_t processo = -1;
  int entrada = -1;          // o que se escreve aqui o programa lê
  int saida = -1;            // a saída padrão do programa
  std::string lido;          // tudo o que já saiu pela saída padrão
  size_t visto = 0;          // até onde esperar_texto já achou o que esperava
  std::string arquivo_erros; // para onde vai a saída de erros
};

/// Inicia o programa em `diretorio` sem esperar que ele termine.
Sessao iniciar_sessao(const std::string& diretorio, const OpcoesExecucao& opcoes = {});
/// Lê a saída até que `texto` apareça depois do que já foi esperado. Devolve
/// false se o programa acabar antes ou se passarem 20 segundos.
bool esperar_texto(Sessao* sessao, const std::string& texto);
void digitar(Sessao* sessao, const std::string& texto);
/// Fecha a entrada do programa: para ele, o fim da entrada.
void fechar_entrada(Sessao* sessao);
/// Fecha a entrada e espera o programa terminar (até 20 segundos; depois
/// disso ele é morto e o status diz o sinal).
Execucao encerrar_sessao(Sessao* sessao);

void gravar_arquivo(const std::string& caminho, const std::string& conteudo);

/// O que um comando do shell escreve na saída padrão, sem os fins de linha
/// do final.
std::string saida_do_comando(const std::string& comando);

/// Um WAV PCM de 16 bits: o cabeçalho de 44 bytes e as amostras.
std::string montar_wav(int canais, int taxa, const std::string& amostras);
/// Um tom de 440 Hz, diferente em cada canal, em amostras de 16 bits.
std::string gerar_tom(int canais, int taxa, double segundos);
std::optional<std::string> ler_arquivo(const std::string& caminho);
/// Os caminhos das versões guardadas do investimentos.json (ou de `nome`)
/// de `diretorio`, da mais nova para a mais velha (a versão 1).
std::vector<std::string> versoes_guardadas(const std::string& diretorio,
                                           const std::string& nome = "investimentos.json");

/// Os nomes no diretório, em ordem alfabética, sem "." e "..". O diretório
/// das versões guardadas de um arquivo (".investimentos.json.versoes") não
/// aparece, mas o que houver nele além das versões aparece, como
/// ".investimentos.json.versoes/nome": é o que sobrou de alguma gravação.
std::vector<std::string> listar_diretorio(const std::string& diretorio);

/// O nome do arquivo da música, que o programa toca se o acha no diretório.
extern const std::string MUSICA;

/// O que há no diretório além do arquivo de dados e da música: temporários
/// e sobras de gravações.
std::vector<std::string> outros_nomes(const std::string& diretorio);

/// Espera `texto` aparecer num arquivo em que outro processo escreve (até 20
/// segundos).
bool esperar_no_arquivo(const std::string& caminho, const std::string& texto);

/// Uma lista grande na forma escrita: `quantos` registros de nomes curtos.
std::string lista_de(int64_t quantos);

/// Uma lista de `quantos` registros, com nomes de tamanhos e acentos variados.
std::vector<Investimento> lista_grande(int64_t quantos);

/// Se o processo ainda roda, sem colhê-lo: quem o espera depois ainda vê
/// como ele terminou.
bool ainda_rodando(pid_t processo);

/// Uma chamada ao sistema numa linha do strace ("1234  openat(3, "x.tmp",
/// O_WRONLY|O_CREAT, 0600) = 4"): o nome, os argumentos como o strace os
/// escreve (os textos com as aspas; nenhum dos nossos tem ", " dentro) e o
/// que ela devolveu ("4", "-1 ENOENT (No such file or directory)"). Uma
/// linha que não é uma chamada inteira (o "+++ exited" do fim, uma chamada
/// que o strace cortou em duas linhas) dá o nome vazio.
struct ChamadaDoStrace {
  std::string nome;
  std::vector<std::string> argumentos;
  std::string resultado;
};
ChamadaDoStrace ler_chamada_do_strace(const std::string& linha);

// ---------------------------------------------------------------------------
// Telas esperadas

extern const std::string SEPARADOR;
std::string em_verde(const std::string& texto);
/// Separador, faixa COFRALI, convite e separador.
std::string abertura();
/// O menu até o prompt, mais o separador que vem depois da linha lida.
std::string menu();
/// O menu sem o separador final: o que se vê quando a entrada acaba nele.
std::string menu_no_fim();
/// A tela inicial: abertura, total e tabela.
std::string tela_inicial(const std::string& total, const std::string& tabela);

/// TRES depois de "4\nx\n5\n", a criação que muitos testes fazem.
extern const std::string TRES_COM_X;

/// O começo da mensagem de um arquivo de dados que não pôde ser lido.
extern const std::string PREFIXO_LEITURA;

/// O prompt do menu, que uma sessão espera antes de digitar.
extern const std::string PROMPT_MENU;

/// Três registros pequenos na forma escrita, a tabela deles e os prompts de
/// cada ramo, que muitos testes usam.
extern const std::string TRES;
extern const std::string TABELA_TRES;
extern const std::string EDITAR;   // os três prompts da edição, em seguida
extern const std::string EXCLUIR;
extern const std::string CRIAR;    // os dois prompts da criação, em seguida
/// A saída inteira de uma sessão que começa com TRES, mostra `acao` depois
/// da escolha e termina no menu seguinte.
std::string sessao_com_tres(const std::string& acao);

/// As linhas que o programa escreve na saída de erros depois da explicação
/// de um arquivo de dados recusado na abertura.
extern const std::string SAIDA_PARA_ARQUIVO_RUIM;

/// A dica na saída de erros depois de uma linha do menu que não é opção.
std::string dica_do_menu();

/// O aviso na saída de erros quando o programa abre em `diretorio` sem o
/// arquivo de dados (o caminho como o sistema do programa o escreve).
std::string aviso_sem_arquivo(const std::string& diretorio);

/// O aviso na saída de erros de quem espera pela trava de outra cópia que
/// grava o investimentos.json: `processo` é o dela, 0 se não se sabe.
std::string aviso_de_espera(unsigned long processo);

/// Uma linha da tabela de investimentos como deve sair, com as larguras das
/// colunas e a do nome no terminal dadas por quem testa (ids e valores
/// alinhados à direita, o nome à esquerda, dois espaços entre as colunas).
struct ColunasEsperadas {
  size_t id, nome, valor;
};
std::string linha_esperada(const ColunasEsperadas& colunas, const std::string& id, const std::string& nome,
                           size_t largura_do_nome, const std::string& valor);
/// Os títulos e os traços de uma tabela com essas colunas.
std::string cabecalho_esperado(const ColunasEsperadas& colunas);

/// A tabela dos cinco primeiros registros do conjunto de exemplo.
extern const std::string TABELA_SEMENTE_5;

/// Um diretório de trabalho novo por teste, apagado no fim.
class TesteComDiretorio : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string arquivo() const { return diretorio + "/investimentos.json"; }
  void preparar(const std::string& conteudo) { gravar_arquivo(arquivo(), conteudo); }
  Execucao rodar(const std::string& entrada, const OpcoesExecucao& opcoes = {}) {
    return executar_cofrali(diretorio, entrada, opcoes);
  }

  /// Deixa o diretório de trabalho (e o que há nele) para o usuário comum,
  /// como se fosse dele.
  void dar_ao_usuario_comum();

  std::string base;       // guarda o diretório de trabalho
  std::string diretorio;  // onde o programa roda
};
