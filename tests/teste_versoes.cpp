// Desfazer: cada mudança guarda a lista que substitui, e --desfazer,
// --restaurar N e --versoes a trazem de volta, byte a byte.
#include "programa.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Versoes = TesteComDiretorio;

// Uma data fixa para o arquivo de antes: 02/01/2026 03:04:05 em UTC.
constexpr time_t DATA_FIXA = 1767323045;
const std::string DATA_FIXA_TEXTO = "02/01/2026 03:04:05";

const std::string PASTA = "/.investimentos.json.versoes";

void datar(const std::string& caminho, time_t quando) {
  const struct timespec datas[2] = {{quando, 0}, {quando, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, caminho.c_str(), datas, 0), 0);
}

// A data de modificação do arquivo como o programa a mostra, em UTC.
std::string data_de(const std::string& caminho) {
  struct stat estado;
  if (stat(caminho.c_str(), &estado) != 0) return "?";
  struct tm utc;
  gmtime_r(&estado.st_mtime, &utc);
  char texto[32];
  strftime(texto, sizeof texto, "%d/%m/%Y %H:%M:%S", &utc);
  return texto;
}

Execucao com_opcoes(const std::string& diretorio, std::vector<std::string> argumentos) {
  OpcoesExecucao opcoes;
  opcoes.argumentos = std::move(argumentos);
  opcoes.ambiente = {"TZ=UTC"};
  return executar_cofrali(diretorio, "", opcoes);
}

const std::string COM_X =
    R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "b", "valor": 20}, {"id": 3, "nome": "c", "valor": 30}, )"
    R"({"id": 4, "nome": "x", "valor": 1}])";

// Cada ação, e um arquivo editado à mão: --desfazer devolve os bytes de
// antes dela (não a forma que o programa escreveria) e diz antes de que
// mudança, que versão e de quando; --refazer volta ao depois.
struct CasoDesfazer {
  std::string descricao;
  std::optional<std::string> antes;
  std::string entrada;
  std::string antes_de;      // "criar 'x'"
  std::string resumo_antes;  // "3 investimentos, total R$60"
};

TEST_F(Versoes, DesfazerDevolveOsBytesDeAntesERefazerVoltaAoDepois) {
  const std::string a_mao = "[ {\"valor\": 10, \"nome\": \"a\", \"id\": 1},\n  {\"id\": 2, \"nome\": \"b\", \"valor\": 20} ]\n";
  const CasoDesfazer casos[] = {
      {"criar", TRES, "4\nx\n1\n", "criar 'x'", "3 investimentos, total R$60"},
      {"editar", TRES, "2\n2\nnovo\n99\n", "alterar 'b'", "3 investimentos, total R$60"},
      {"excluir", TRES, "3\n1\n", "excluir 'a'", "3 investimentos, total R$60"},
      {"editado à mão", a_mao, "3\n2\n", "excluir 'b'", "2 investimentos, total R$30"},
      {"um só investimento", R"([{"id": 1, "nome": "a", "valor": 10}])", "3\n1\n", "excluir 'a'",
       "1 investimento, total R$10"},
      {"sem arquivo", std::nullopt, "4\nx\n1\n", "criar 'x'", "0 investimentos, total R$0"},
  };
  for (const CasoDesfazer& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    if (caso.antes) {
      preparar(*caso.antes);
      datar(arquivo(), DATA_FIXA);
    }
    ASSERT_EQ(rodar(caso.entrada).status, 0);
    const std::optional<std::string> depois = ler_arquivo(arquivo());
    const std::string data_do_depois = data_de(arquivo());
    ASSERT_NE(depois, caso.antes);

    Execucao execucao = com_opcoes(diretorio, {"--desfazer"});
    const std::string comeco = "a lista voltou a como estava antes de " + caso.antes_de + " (versão 1, ";
    if (caso.antes) {
      EXPECT_EQ(execucao.saida, comeco + DATA_FIXA_TEXTO + "): " + caso.resumo_antes + "\n");
    } else {
      // A lista vazia de antes do arquivo existir tem a data da mudança.
      EXPECT_TRUE(execucao.saida.starts_with(comeco)) << execucao.saida;
      EXPECT_TRUE(execucao.saida.ends_with("): " + caso.resumo_antes + "\n")) << execucao.saida;
    }
    EXPECT_EQ(execucao.erros, "");
    EXPECT_EQ(execucao.status, 0);
    EXPECT_EQ(ler_arquivo(arquivo()), caso.antes.value_or("[]"));

    execucao = com_opcoes(diretorio, {"--refazer"});
    EXPECT_TRUE(execucao.saida.starts_with("a lista voltou a como estava antes de desfazer (versão 2, " +
                                           data_do_depois + "): "))
        << execucao.saida;
    EXPECT_EQ(execucao.status, 0);
    EXPECT_EQ(ler_arquivo(arquivo()), depois);
    EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"investimentos.json"});
  }
}

// Três mudanças numa sessão: as versões 1, 2 e 3 são as listas de antes de
// cada uma, e --versoes as mostra da mais nova para a mais velha, com o que
// veio depois de cada uma e, marcada, a que a lista de agora é.
TEST_F(Versoes, RestaurarCadaVersaoEListarTodas) {
  const std::string um = TRES.substr(0, TRES.size() - 1) + R"(, {"id": 4, "nome": "d", "valor": 4}])";
  const std::string dois = um.substr(0, um.size() - 1) + R"(, {"id": 5, "nome": "e", "valor": 5}])";
  const std::string estados[] = {TRES, um, dois};  // as versões 1, 2 e 3
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    preparar(TRES);
    datar(arquivo(), DATA_FIXA);
    ASSERT_EQ(rodar("4\nd\n4\n4\ne\n5\n4\nf\n6\n").status, 0);
    ASSERT_EQ(versoes_guardadas(diretorio).size(), 3u);
    Execucao execucao = com_opcoes(diretorio, {"--restaurar", std::to_string(n)});
    EXPECT_EQ(execucao.status, 0) << execucao.erros;
    EXPECT_EQ(ler_arquivo(arquivo()), estados[n - 1]);
  }
  // A última rodada restaurou a versão 3: a lista de antes dela é agora a 4.
  // Cada versão é o arquivo que foi substituído, com a data em que ele foi
  // gravado (numa máquina lenta, as três da sessão caem em segundos
  // diferentes).
  const std::vector<std::string> versoes = versoes_guardadas(diretorio);
  ASSERT_EQ(versoes.size(), 4u);
  Execucao execucao = com_opcoes(diretorio, {"--versoes"});
  EXPECT_EQ(execucao.saida,
            "  versão  data                   investimentos    total  depois\n"
            "--------  -------------------  ---------------  -------  --------------------\n"
            "       4  " + data_de(versoes[0]) + "                6     R$75  restaurou a versão 3\n"
            "      *3  " + data_de(versoes[1]) + "                5     R$69  criou 'f'\n"
            "       2  " + data_de(versoes[2]) + "                4     R$64  criou 'e'\n"
            "       1  " + DATA_FIXA_TEXTO + "                3     R$60  criou 'd'\n"
            "* a lista de agora é esta versão\n"
            "a história vai até " + DATA_FIXA_TEXTO + " (a versão 1): ficam as 20 mais novas, a mais nova de cada "
            "um dos últimos 31 dias e a de cada um dos últimos 24 meses\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);

  std::filesystem::remove_all(diretorio);
  std::filesystem::create_directory(diretorio);
  execucao = com_opcoes(diretorio, {"--versoes"});
  EXPECT_EQ(execucao.saida,
            "nenhuma versão de investimentos.json guardada ainda: cada mudança guarda a lista que ela substitui\n");
  EXPECT_EQ(execucao.status, 0);
}

// Ficam as 20 mais novas: a 21ª gravação apaga a mais velha (a lista vazia
// de antes do arquivo existir).
TEST_F(Versoes, AVigesimaPrimeiraGravacaoApagaAMaisVelha) {
  std::string entrada;
  for (int i = 0; i < 21; ++i) entrada += "4\nn\n1\n";
  ASSERT_EQ(rodar(entrada).status, 0);
  const std::vector<std::string> versoes = versoes_guardadas(diretorio);
  ASSERT_EQ(versoes.size(), 20u);
  auto lista_de = [](int quantos) {
    std::string lista = "[";
    for (int id = 1; id <= quantos; ++id)
      lista += (id > 1 ? ", " : "") + std::string("{\"id\": ") + std::to_string(id) + ", \"nome\": \"n\", \"valor\": 1}";
    return lista + "]";
  };
  EXPECT_EQ(ler_arquivo(versoes.back()), lista_de(1));
  EXPECT_EQ(ler_arquivo(versoes.front()), lista_de(20));
  EXPECT_EQ(ler_arquivo(arquivo()), lista_de(21));
}

// Sem onde guardar a versão, a mudança acontece assim mesmo, com um aviso.
struct CasoSemVersao {
  std::string descricao;
  std::function<void(const std::string& diretorio)> estragar;
  bool usuario_comum;
  std::string motivo;
};

TEST_F(Versoes, SemOndeGuardarAVersaoAMudancaAconteceComAviso) {
  if (sob_o_wine()) GTEST_SKIP() << "links, permissões e mensagens do POSIX";
  const CasoSemVersao casos[] = {
      {"um arquivo no lugar do diretório",
       [](const std::string& diretorio) { gravar_arquivo(diretorio + PASTA, "não sou um diretório"); }, false,
       "não é um diretório"},
      {"um link no lugar do diretório",
       [](const std::string& diretorio) {
         std::filesystem::create_directory(diretorio + "/outro");
         std::filesystem::create_directory_symlink("outro", diretorio + PASTA);
       },
       false, "é um link simbólico, e as versões só ficam num diretório de verdade"},
      // Do usuário, mas sem escrita para ele: a versão não cabe ali.
      {"um diretório em que o usuário não escreve",
       [](const std::string& diretorio) {
         std::filesystem::create_directory(diretorio + PASTA);
         ASSERT_EQ(chmod((diretorio + PASTA).c_str(), 0500), 0);
       },
       true, "permissão negada"},
  };
  for (const CasoSemVersao& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    preparar(TRES);
    caso.estragar(diretorio);
    OpcoesExecucao opcoes;
    opcoes.usuario_comum = caso.usuario_comum;
    if (caso.usuario_comum) {
      dar_ao_usuario_comum();
    }
    Execucao execucao = rodar("4\nx\n1\n", opcoes);
    EXPECT_EQ(execucao.erros, "cofrali: aviso: gravando 'investimentos.json': a versão anterior não pôde ser guardada "
                              "em '.investimentos.json.versoes': " + caso.motivo +
                                  "; a mudança foi feita, mas não poderá ser desfeita\n");
    EXPECT_EQ(execucao.status, 0);
    EXPECT_EQ(ler_arquivo(arquivo()), COM_X);
  }
}

// Uma versão estragada à mão não toma o lugar do arquivo: --desfazer a
// recusa com a mensagem do leitor e o caminho dela. --versoes confia na nota
// (não relê a versão); sem a nota, lê a versão e avisa.
TEST_F(Versoes, VersaoEstragadaERecusadaENadaMuda) {
  preparar(TRES);
  datar(arquivo(), DATA_FIXA);
  ASSERT_EQ(rodar("4\nx\n1\n").status, 0);
  const std::vector<std::string> versoes = versoes_guardadas(diretorio);
  ASSERT_EQ(versoes.size(), 1u);
  const std::string nome = std::filesystem::path(versoes[0]).filename().string();
  gravar_arquivo(versoes[0], R"([{"id": 1}])");
  const std::string motivo = "lendo '.investimentos.json.versoes/" + nome + "': elemento 1: falta o membro 'nome'";

  Execucao execucao = com_opcoes(diretorio, {"--desfazer"});
  EXPECT_EQ(execucao.saida, "");
  EXPECT_EQ(execucao.erros, "cofrali: erro: " + motivo + "; a versão não foi restaurada, nada foi alterado\n");
  EXPECT_EQ(execucao.status, 1);
  EXPECT_EQ(ler_arquivo(arquivo()), COM_X);

  const std::string historia = "a história vai até " + DATA_FIXA_TEXTO + " (a versão 1): ficam as 20 mais novas, a "
                               "mais nova de cada um dos últimos 31 dias e a de cada um dos últimos 24 meses\n";
  execucao = com_opcoes(diretorio, {"--versoes"});
  EXPECT_EQ(execucao.saida,
            "  versão  data                   investimentos    total  depois\n"
            "--------  -------------------  ---------------  -------  ---------\n"
            "       1  " + DATA_FIXA_TEXTO + "                3     R$60  criou 'x'\n" + historia);
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);

  std::filesystem::remove(diretorio + PASTA + "/" + nome.substr(0, nome.size() - 5) + ".sobre");
  execucao = com_opcoes(diretorio, {"--versoes"});
  EXPECT_EQ(execucao.saida,
            "  versão  data                   investimentos    total  depois\n"
            "--------  -------------------  ---------------  -------  --------------\n"
            "       1  " + DATA_FIXA_TEXTO + "                ?        ?  mudou por fora\n" + historia);
  EXPECT_EQ(execucao.erros, "cofrali: aviso: " + motivo + "; esta versão não pode ser restaurada\n");
  EXPECT_EQ(execucao.status, 0);
}

// Sem versão, ou com um número que não é de uma versão: nada muda, e o
// código diz qual dos dois (1: não há o que desfazer; 2: o pedido não serve).
TEST_F(Versoes, SemVersaoOuNumeroQueNaoEDeUmaVersao) {
  preparar(TRES);
  const std::pair<std::vector<std::string>, std::pair<std::string, int>> sem_versao[] = {
      {{"--desfazer"}, {"não há versão guardada de investimentos.json para desfazer; nada foi alterado", 1}},
      {{"--restaurar", "1"}, {"não há versão guardada de investimentos.json; nada foi alterado", 2}},
  };
  for (const auto& [argumentos, esperado] : sem_versao) {
    SCOPED_TRACE(argumentos[0]);
    Execucao execucao = com_opcoes(diretorio, argumentos);
    EXPECT_EQ(execucao.saida, "");
    EXPECT_EQ(execucao.erros, "cofrali: erro: " + esperado.first + "\n");
    EXPECT_EQ(execucao.status, esperado.second);
    EXPECT_EQ(ler_arquivo(arquivo()), TRES);
  }
  ASSERT_EQ(rodar("4\nx\n1\n").status, 0);
  for (const std::string numero : {"0", "2", "-1", "x", "", "1.0"}) {
    SCOPED_TRACE(numero);
    Execucao execucao = com_opcoes(diretorio, {"--restaurar=" + numero});
    EXPECT_EQ(execucao.erros, "cofrali: erro: --restaurar: '" + numero +
                                  "' não é uma versão guardada; as versões vão de 1 a 1 (cofrali --versoes)\n");
    EXPECT_EQ(execucao.status, 2);
    EXPECT_EQ(ler_arquivo(arquivo()), COM_X);
  }
}

// Duas cópias gravando ao mesmo tempo guardam as duas versões: o diretório
// das versões só é mexido com a trava na mão.
TEST_F(Versoes, DuasCopiasAoMesmoTempoGuardamAsDuasVersoes) {
  preparar(TRES);
  Execucao primeira, segunda;
  std::thread outra([&] { segunda = rodar("4\ny\n2\n"); });
  primeira = rodar("4\nx\n1\n");
  outra.join();
  ASSERT_EQ(primeira.status, 0);
  ASSERT_EQ(segunda.status, 0);
  const std::vector<std::string> versoes = versoes_guardadas(diretorio);
  ASSERT_EQ(versoes.size(), 2u);
  EXPECT_EQ(ler_arquivo(versoes[1]), TRES);
  EXPECT_EQ(ler_arquivo(versoes[0])->size(), TRES.size() + 36);  // TRES e um dos dois novos
  EXPECT_EQ(ler_arquivo(arquivo())->size(), TRES.size() + 72);
}

// Uma gravação morta entre guardar a versão e trocar o arquivo deixa o
// arquivo como a versão mais nova (o mesmo arquivo, com dois nomes): a
// gravação seguinte não a guarda de novo nem avisa de um link físico que é
// do próprio programa.
TEST_F(Versoes, VersaoDeUmaGravacaoMortaNaoSeRepeteNemViraAvisoDeLink) {
  if (sob_o_wine()) GTEST_SKIP() << "o link físico é feito aqui com link() do POSIX";
  preparar(TRES);
  datar(arquivo(), DATA_FIXA);
  std::filesystem::create_directory(diretorio + PASTA);
  ASSERT_EQ(link(arquivo().c_str(), (diretorio + PASTA + "/0000000001-" + std::to_string(DATA_FIXA) + ".json").c_str()), 0);
  Execucao execucao = rodar("4\nx\n1\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(versoes_guardadas(diretorio).size(), 1u);
  execucao = com_opcoes(diretorio, {"--desfazer"});
  EXPECT_EQ(execucao.saida, "a lista voltou a como estava antes de criar 'x' (versão 1, " + DATA_FIXA_TEXTO +
                                "): 3 investimentos, total R$60\n");
  EXPECT_EQ(ler_arquivo(arquivo()), TRES);
}

// ---------------------------------------------------------------------------
// O diretório das versões é de confiança, ou não é usado

// Tudo o que há no diretório, os nomes escondidos e o que há dentro de cada
// subdiretório também ("pasta/nome"), em ordem.
std::vector<std::string> listar_tudo(const std::string& diretorio) {
  std::vector<std::string> nomes;
  for (const auto& entrada : std::filesystem::recursive_directory_iterator(diretorio))
    nomes.push_back(std::filesystem::relative(entrada.path(), diretorio).string());
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

// Os nomes de versão do diretório das versões (as notas ficam de fora), em
// ordem alfabética.
std::vector<std::string> nomes_das_versoes(const std::string& diretorio) {
  std::vector<std::string> nomes;
  for (const auto& entrada : std::filesystem::directory_iterator(diretorio + PASTA))
    if (entrada.path().extension() == ".json") nomes.push_back(entrada.path().filename().string());
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

Execucao como_usuario_comum(const std::string& diretorio, const std::string& entrada,
                            std::vector<std::string> argumentos = {}) {
  OpcoesExecucao opcoes;
  opcoes.usuario_comum = true;
  opcoes.argumentos = std::move(argumentos);
  opcoes.ambiente = {"TZ=UTC"};
  return executar_cofrali(diretorio, entrada, opcoes);
}

// Restaurar troca a lista inteira por uma velha: se a lista de agora não
// pode ser guardada antes como versão, ela se perderia, e a restauração não
// acontece. Uma mudança comum, sim, com o aviso.
TEST_F(Versoes, RestauracaoQueNaoGuardaAListaDeAgoraNaoAcontece) {
  if (sob_o_wine()) GTEST_SKIP() << "permissões do POSIX";
  preparar(TRES);
  dar_ao_usuario_comum();
  ASSERT_EQ(como_usuario_comum(diretorio, "4\nx\n1\n").status, 0);
  ASSERT_EQ(chmod((diretorio + PASTA).c_str(), 0500), 0);
  const std::vector<std::string> antes = listar_tudo(diretorio);
  const std::string recusa = "cofrali: erro: gravando 'investimentos.json': a versão anterior não pôde ser guardada em "
                             "'.investimentos.json.versoes': permissão negada; restaurar sem guardar a lista de agora a "
                             "perderia, e nada foi alterado\n";
  for (const std::vector<std::string>& argumentos :
       std::vector<std::vector<std::string>>{{"--desfazer"}, {"--restaurar", "1"}}) {
    SCOPED_TRACE(argumentos[0]);
    Execucao execucao = como_usuario_comum(diretorio, "", argumentos);
    EXPECT_EQ(execucao.saida, "");
    EXPECT_EQ(execucao.erros, recusa);
    EXPECT_EQ(execucao.status, 1);
    EXPECT_EQ(ler_arquivo(arquivo()), COM_X);
    EXPECT_EQ(listar_tudo(diretorio), antes);
  }
  Execucao mudanca = como_usuario_comum(diretorio, "3\n4\n");
  EXPECT_EQ(mudanca.erros, "cofrali: aviso: gravando 'investimentos.json': a versão anterior não pôde ser guardada em "
                           "'.investimentos.json.versoes': permissão negada; a mudança foi feita, mas não poderá ser "
                           "desfeita\n");
  EXPECT_EQ(mudanca.status, 0);
  EXPECT_EQ(ler_arquivo(arquivo()), TRES);
  chmod((diretorio + PASTA).c_str(), 0700);
}

// Num diretório compartilhado (modo 1777), outro usuário cria o diretório
// das versões antes do dono da lista e põe nele uma versão sua; ou o próprio
// dono o deixou aberto para todos. Nenhuma versão vai para lá, e nenhuma de
// lá volta para a lista.
struct CasoDiretorioSuspeito {
  std::string descricao;
  std::string preparar;  // comando do shell, rodado no diretório como `usuario`
  unsigned usuario;
  std::string motivo;
};

TEST_F(Versoes, DiretorioDeVersoesDeOutroUsuarioOuAbertoNaoEUsado) {
  if (sob_o_wine()) GTEST_SKIP() << "donos e modos do POSIX";
  if (geteuid() != 0) GTEST_SKIP() << "dois usuários comuns pedem root para trocar de usuário";
  const unsigned outro = USUARIO_COMUM - 1;
  const std::string planta = "mkdir .investimentos.json.versoes && printf '[]' > .investimentos.json.versoes/0000000009-0.json";
  const CasoDiretorioSuspeito casos[] = {
      {"criado antes por outro usuário, aberto a todos", "umask 0 && " + planta, outro,
       "é do usuário " + saida_do_comando("getent passwd " + std::to_string(outro) + " | cut -d: -f1 | grep . || echo " +
                                          std::to_string(outro)) +
           ", que não é o dono do arquivo de dados nem quem roda o programa, e pode ter posto ali o que quisesse"},
      {"do próprio dono, mas aberto a todos", "umask 0 && " + planta, USUARIO_COMUM,
       "pode ser mudado por outros usuários (modo 0777), que podem ter posto ali o que quisessem; só o dono deve poder "
       "escrever nele"},
      {"do próprio dono, escrita para o grupo", "umask 002 && " + planta, USUARIO_COMUM,
       "pode ser mudado por outros usuários (modo 0775), que podem ter posto ali o que quisessem; só o dono deve poder "
       "escrever nele"},
  };
  for (const CasoDiretorioSuspeito& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    preparar(TRES);
    dar_ao_usuario_comum();
    ASSERT_EQ(chmod(diretorio.c_str(), 01777), 0);
    const std::string id = std::to_string(caso.usuario);
    saida_do_comando("cd '" + diretorio + "' && setpriv --reuid=" + id + " --regid=" + id +
                     " --clear-groups sh -c \"" + caso.preparar + "\"");
    ASSERT_EQ(nomes_das_versoes(diretorio), std::vector<std::string>{"0000000009-0.json"});

    Execucao execucao = como_usuario_comum(diretorio, "4\nx\n1\n");
    EXPECT_EQ(execucao.erros, "cofrali: aviso: gravando 'investimentos.json': a versão anterior não pôde ser guardada "
                              "em '.investimentos.json.versoes': " + caso.motivo +
                                  "; a mudança foi feita, mas não poderá ser desfeita\n");
    EXPECT_EQ(execucao.status, 0);
    EXPECT_EQ(ler_arquivo(arquivo()), COM_X);
    EXPECT_EQ(nomes_das_versoes(diretorio), std::vector<std::string>{"0000000009-0.json"});

    const std::string recusa =
        "cofrali: erro: lendo as versões de 'investimentos.json': o diretório '.investimentos.json.versoes' " +
        caso.motivo;
    const std::pair<std::vector<std::string>, std::string> pedidos[] = {
        {{"--versoes"}, recusa + "\n"},
        {{"--desfazer"}, recusa + "; nada foi alterado\n"},
        {{"--restaurar", "1"}, recusa + "; nada foi alterado\n"},
    };
    for (const auto& [argumentos, erros] : pedidos) {
      SCOPED_TRACE(argumentos[0]);
      execucao = como_usuario_comum(diretorio, "", argumentos);
      EXPECT_EQ(execucao.saida, "");
      EXPECT_EQ(execucao.erros, erros);
      EXPECT_EQ(execucao.status, 1);
      EXPECT_EQ(ler_arquivo(arquivo()), COM_X);
    }
  }
}

// Um nome de versão com o maior número de dez algarismos, posto à mão: as
// versões seguintes ganham onze, e continuam vindo na ordem, sendo podadas e
// desfeitas; e um link com nome de versão nunca é seguido. As datas são de
// 1970, longe de qualquer dia ou mês que a poda guarde.
TEST_F(Versoes, NomesDeQualquerTamanhoNaOrdemELinksDeFora) {
  if (sob_o_wine()) GTEST_SKIP() << "links simbólicos do POSIX";
  preparar(TRES);
  std::filesystem::create_directory(diretorio + PASTA);
  gravar_arquivo(diretorio + PASTA + "/9999999999-0.json", "[]");
  datar(diretorio + PASTA + "/9999999999-0.json", 0);
  datar(arquivo(), 60);
  ASSERT_EQ(rodar("4\nx\n1\n").status, 0);
  const std::string com_x = *ler_arquivo(arquivo());
  datar(arquivo(), 120);
  ASSERT_EQ(rodar("4\ny\n2\n").status, 0);
  EXPECT_EQ(nomes_das_versoes(diretorio),
            (std::vector<std::string>{"10000000000-60.json", "10000000001-120.json", "9999999999-0.json"}));
  Execucao execucao = com_opcoes(diretorio, {"--versoes"});
  EXPECT_EQ(execucao.saida,
            "     versão  data                   investimentos    total  depois\n"
            "-----------  -------------------  ---------------  -------  --------------\n"
            "10000000001  01/01/1970 00:02:00                4     R$61  criou 'y'\n"
            "10000000000  01/01/1970 00:01:00                3     R$60  criou 'x'\n"
            " 9999999999  01/01/1970 00:00:00                0      R$0  mudou por fora\n"
            "a história vai até 01/01/1970 00:00:00 (a versão 9999999999): ficam as 20 mais novas, a mais nova de cada "
            "um dos últimos 31 dias e a de cada um dos últimos 24 meses\n");
  EXPECT_EQ(execucao.erros, "");

  // Um link com o número mais alto, para um arquivo de outro lugar.
  gravar_arquivo(diretorio + "/de_fora.json", R"([{"id": 7, "nome": "de fora", "valor": 7}])");
  std::filesystem::create_symlink("../de_fora.json", diretorio + PASTA + "/20000000000-0.json");
  const std::string aviso_do_link = "cofrali: aviso: '.investimentos.json.versoes/20000000000-0.json' é um link "
                                    "simbólico, e não uma versão guardada; fica de fora das versões e nunca é "
                                    "restaurada\n";
  execucao = com_opcoes(diretorio, {"--versoes"});
  EXPECT_EQ(execucao.erros, aviso_do_link);
  EXPECT_EQ(std::count(execucao.saida.begin(), execucao.saida.end(), '\n'), 6);
  execucao = com_opcoes(diretorio, {"--desfazer"});
  EXPECT_EQ(execucao.saida, "a lista voltou a como estava antes de criar 'y' (versão 10000000001, 01/01/1970 "
                            "00:02:00): 4 investimentos, total R$61\n");
  EXPECT_EQ(execucao.erros, aviso_do_link);
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(ler_arquivo(arquivo()), com_x);
  EXPECT_TRUE(std::filesystem::is_symlink(diretorio + PASTA + "/20000000000-0.json"));

  // A versão nova vem depois de todas, até do link: nenhum nome se repete.
  // E com mais de 20, as mais velhas de confiança saem, de qualquer tamanho.
  for (int vez = 0; vez < 20; ++vez) ASSERT_EQ(rodar("3\n4\n").status + rodar("4\nz\n3\n").status, 0);
  std::vector<std::string> nomes = nomes_das_versoes(diretorio);
  EXPECT_EQ(nomes.size(), 21u);  // as 20 mais novas e o link, que não é do programa
  EXPECT_EQ(std::count_if(nomes.begin(), nomes.end(), [](const std::string& nome) { return nome.starts_with("2000000"); }),
            21);
  EXPECT_EQ(nomes.front(), "20000000000-0.json");
  EXPECT_EQ(ler_arquivo(diretorio + "/de_fora.json"), R"([{"id": 7, "nome": "de fora", "valor": 7}])");
}

// Um arquivo somente leitura recusa a mudança antes de criar qualquer coisa:
// nem o diretório das versões, nem uma versão, nem um temporário ficam.
TEST_F(Versoes, RecusaDeUmArquivoSomenteLeituraNaoDeixaNada) {
  if (sob_o_wine()) GTEST_SKIP() << "permissões do POSIX";
  const std::string recusa = "cofrali: erro: gravando 'investimentos.json': o arquivo é somente leitura para este "
                             "usuário; o arquivo ficou como estava\n";
  const std::pair<std::string, std::string> casos[] = {
      {"3\n1\n", recusa},
      {"4\nx\n1\n", recusa},
      {"2\n2\nnovo\n\n", recusa},
      // O que não mudaria nada diz isso, e não a recusa.
      {"3\n9\n", "cofrali: erro: nenhum investimento tem o id 9; nada foi alterado\n"},
  };
  for (bool com_versoes : {false, true}) {
    for (const auto& [entrada, erros] : casos) {
      SCOPED_TRACE(entrada + (com_versoes ? " com versões" : ""));
      std::filesystem::remove_all(diretorio);
      std::filesystem::create_directory(diretorio);
      preparar(TRES);
      if (com_versoes) {
        ASSERT_EQ(rodar("4\nx\n1\n").status, 0);
      }
      const std::string conteudo = *ler_arquivo(arquivo());
      ASSERT_EQ(chmod(arquivo().c_str(), 0444), 0);
      dar_ao_usuario_comum();
      const std::vector<std::string> antes = listar_tudo(diretorio);
      Execucao execucao = como_usuario_comum(diretorio, entrada);
      EXPECT_EQ(execucao.erros, erros);
      EXPECT_EQ(execucao.status, 1);
      EXPECT_EQ(ler_arquivo(arquivo()), conteudo);
      EXPECT_EQ(listar_tudo(diretorio), antes);
    }
  }
}

}  // namespace
