// Para onde --exportar escreve: um descritor que o processo já tem
// (/dev/stdout, /dev/stderr, /dev/fd/N) é escrito nele mesmo, e um >> do
// shell continua acrescentando; o que não é um arquivo comum é escrito no
// lugar, sem temporário ao lado; um diretório, o arquivo de dados (antes
// mesmo de ele existir) e o diretório das versões são recusados com o
// porquê, e nada muda.
#include "app_texto.h"
#include "programa.h"

#include <algorithm>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Destinos = TesteComDiretorio;

const std::string CSV_TRES = "\xEF\xBB\xBFid;nome;valor\r\n1;a;10\r\n2;b;20\r\n3;c;30\r\n";

// Roda o programa pelo shell, no diretório, com as saídas nos arquivos
// "saida" e "erros" e, depois, `redirecao` (">> log.csv"), que ganha das
// duas. Devolve o status.
int rodar_no_shell(const std::string& diretorio, const std::string& argumentos, const std::string& redirecao) {
  const std::string comando = "cd '" + diretorio + "' && { '" + comando_do_programa()[0] + "' " + argumentos +
                              " >>saida 2>>erros " + redirecao + "; echo $?; }";
  return std::stoi(saida_do_comando(comando));
}

struct CasoDescritor {
  std::string argumentos, redirecao;
  std::string log;     // o que o log.csv tem no fim
  std::string saida;   // o que não foi para ele
  std::string erros;
  int status;
};

TEST_F(Destinos, DescritorDoProcessoEEscritoNeleMesmoSemTruncarNada) {
  if (sob_o_wine()) GTEST_SKIP() << "/dev/stdout e /dev/fd são do POSIX";
  const CasoDescritor casos[] = {
      {"--exportar /dev/stdout", ">> log.csv", "antes\n" + CSV_TRES, "", "", 0},
      {"--exportar /dev/stderr", "2>> log.csv", "antes\n" + CSV_TRES,
       "3 investimentos exportados para '/dev/stderr'\n", "", 0},
      {"--exportar /dev/fd/3", "3>> log.csv", "antes\n" + CSV_TRES, "3 investimentos exportados para '/dev/fd/3'\n",
       "", 0},
      {"--exportar /proc/self/fd/3", "3>> log.csv", "antes\n" + CSV_TRES,
       "3 investimentos exportados para '/proc/self/fd/3'\n", "", 0},
      {"--exportar /dev/fd/7", "3>> log.csv", "antes\n", "",
       "cofrali: erro: exportando para '/dev/fd/7': o descritor 7 não está aberto; ele ficou como estava\n", 1},
  };
  for (const CasoDescritor& caso : casos) {
    SCOPED_TRACE(caso.argumentos + " " + caso.redirecao);
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    preparar(TRES);
    gravar_arquivo(diretorio + "/log.csv", "antes\n");
    EXPECT_EQ(rodar_no_shell(diretorio, caso.argumentos, caso.redirecao), caso.status);
    EXPECT_EQ(ler_arquivo(diretorio + "/log.csv"), caso.log);
    EXPECT_EQ(ler_arquivo(diretorio + "/saida").value_or(""), caso.saida);
    EXPECT_EQ(ler_arquivo(diretorio + "/erros").value_or(""), caso.erros);
    EXPECT_EQ(ler_arquivo(arquivo()), TRES);
  }
}

// Os nomes que começam com "cofrali-" em /dev: um temporário ao lado de
// /dev/full seria um lixo que nenhuma limpeza acharia.
std::vector<std::string> temporarios_em_dev() {
  std::vector<std::string> nomes;
  for (const auto& entrada : std::filesystem::directory_iterator("/dev"))
    if (entrada.path().filename().string().starts_with("cofrali-")) nomes.push_back(entrada.path().string());
  return nomes;
}

struct CasoDestino {
  std::string descricao;
  std::function<void(const std::string& diretorio)> preparar;  // no diretório com TRES
  std::string destino;
  std::string saida, erros;
  int status;
};

TEST_F(Destinos, CadaTipoDeDestinoEscritoNoLugarOuRecusadoComOPorque) {
  if (sob_o_wine()) GTEST_SKIP() << "FIFOs, dispositivos e links do POSIX";
  auto recusa = [](const std::string& destino, const std::string& motivo) {
    return "cofrali: erro: exportando para " + citar_caminho(destino) + ": " + motivo + "; ele ficou como estava\n";
  };
  auto nada = [](const std::string&) {};
  const std::string dados = "é o próprio arquivo de dados, investimentos.json; escolha outro nome (por exemplo "
                            "investimentos.csv)";
  const std::string versoes = "fica no diretório das versões guardadas de investimentos.json, em que só o programa "
                              "escreve; escolha outro lugar";
  std::vector<CasoDestino> casos = {
      {"um diretório", [](const std::string& d) { std::filesystem::create_directory(d + "/sub"); }, "sub", "",
       recusa("sub", "é um diretório, não um arquivo"), 1},
      {"um FIFO sem ninguém lendo", [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0); },
       "fifo", "", recusa("fifo", "é um pipe nomeado (FIFO) sem nenhum programa lendo do outro lado"), 1},
      {"/dev/null", nada, "/dev/null", "3 investimentos exportados para '/dev/null'\n", "", 0},
      {"o nome do arquivo de dados antes de ele existir",
       [](const std::string& d) { std::filesystem::remove(d + "/investimentos.json"); }, "investimentos.json", "",
       recusa("investimentos.json", dados), 1},
      {"o mesmo nome, por outro caminho",
       [](const std::string& d) { std::filesystem::remove(d + "/investimentos.json"); }, "./investimentos.json", "",
       recusa("./investimentos.json", dados), 1},
      {"o arquivo de dados por outro nome (um link físico)",
       [](const std::string& d) { std::filesystem::create_hard_link(d + "/investimentos.json", d + "/copia.csv"); },
       "copia.csv", "", recusa("copia.csv", dados), 1},
      {"o arquivo de dados por um link simbólico",
       [](const std::string& d) { std::filesystem::create_symlink("investimentos.json", d + "/link.csv"); },
       "link.csv", "", recusa("link.csv", dados), 1},
      {"o diretório das versões",
       [](const std::string& d) { std::filesystem::create_directory(d + "/.investimentos.json.versoes"); },
       ".investimentos.json.versoes/lista.csv", "", recusa(".investimentos.json.versoes/lista.csv", versoes), 1},
      {"o nome do diretório das versões antes da primeira versão", nada, ".investimentos.json.versoes", "",
       recusa(".investimentos.json.versoes",
              "é o nome do diretório das versões guardadas de investimentos.json, em que só o programa escreve; "
              "escolha outro nome (por exemplo investimentos.csv)"),
       1},
      {"o diretório das versões por um link",
       [](const std::string& d) {
         std::filesystem::create_directory(d + "/.investimentos.json.versoes");
         std::filesystem::create_directory_symlink(".investimentos.json.versoes", d + "/atalho");
       },
       "atalho/lista.csv", "", recusa("atalho/lista.csv", versoes), 1},
  };
  if (geteuid() == 0)
    casos.push_back({"/dev/full, como root (que poderia criar um temporário em /dev)", nada, "/dev/full", "",
                     "cofrali: erro: exportando para '/dev/full': não há espaço livre no disco; o que já foi escrito "
                     "nele pode ter ficado pela metade\n",
                     1});
  else
    pular_caso("/dev/full, como root", "o teste não roda como root");
  for (const CasoDestino& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    preparar(TRES);
    caso.preparar(diretorio);
    const std::vector<std::string> antes = listar_diretorio(diretorio);
    const std::optional<std::string> dados_antes = ler_arquivo(arquivo());
    OpcoesExecucao opcoes;
    opcoes.argumentos = {"--exportar", caso.destino};
    Execucao execucao = rodar("", opcoes);
    EXPECT_EQ(execucao.saida, caso.saida);
    EXPECT_EQ(execucao.erros, caso.erros);
    EXPECT_EQ(execucao.status, caso.status);
    EXPECT_EQ(listar_diretorio(diretorio), antes);
    EXPECT_EQ(ler_arquivo(arquivo()), dados_antes);
    EXPECT_EQ(temporarios_em_dev(), std::vector<std::string>{});
  }
}

// Um FIFO com quem leia recebe o CSV, e nada nasce ao lado dele.
TEST_F(Destinos, FifoComQuemLeiaRecebeOCsv) {
  if (sob_o_wine()) GTEST_SKIP() << "FIFOs do POSIX";
  preparar(TRES);
  const std::string fifo = diretorio + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Aberto antes, sem esperar: o programa acha o leitor, e o CSV cabe no pipe.
  int leitor = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(leitor, 0);
  OpcoesExecucao opcoes;
  opcoes.argumentos = {"--exportar", "fifo"};
  Execucao execucao = rodar("", opcoes);
  std::string lido(4096, '\0');
  ssize_t n = read(leitor, lido.data(), lido.size());
  close(leitor);
  ASSERT_GE(n, 0);
  lido.resize(static_cast<size_t>(n));
  EXPECT_EQ(lido, CSV_TRES);
  EXPECT_EQ(execucao.saida, "3 investimentos exportados para 'fifo'\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(listar_diretorio(diretorio), (std::vector<std::string>{"fifo", "investimentos.json"}));
}

// Um caminho com bytes que mexem no terminal vai escapado também quando dá
// certo, como nas mensagens de erro.
TEST_F(Destinos, CaminhoComBytesDeControleVaiEscapadoQuandoDaCerto) {
  if (sob_o_wine()) GTEST_SKIP() << "o Windows não aceita bytes de controle num nome de arquivo";
  preparar(TRES);
  const std::string nome = "a\x1b[2Jb.csv";
  OpcoesExecucao opcoes;
  opcoes.argumentos = {"--exportar", nome};
  Execucao execucao = rodar("", opcoes);
  EXPECT_EQ(execucao.saida, "3 investimentos exportados para 'a\\x1b[2Jb.csv'\n");
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(ler_arquivo(diretorio + "/" + nome), CSV_TRES);
  opcoes.argumentos = {"--importar", nome};
  execucao = rodar("", opcoes);
  EXPECT_EQ(execucao.saida, "3 investimentos importados de 'a\\x1b[2Jb.csv'; o total agora é R$120\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);
}

}  // namespace
