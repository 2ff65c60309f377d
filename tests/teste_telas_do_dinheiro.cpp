// --resumo e --historico como o usuário os vê: a saída exata em 40, 80 e 132
// colunas (por COLUMNS), com acentos, emoji e caracteres largos nos nomes,
// valores negativos e zero, os extremos dos 64 bits, um registro, dezesseis,
// a lista vazia, NO_COLOR; e o total ao longo das versões que o próprio
// programa gravou, com as datas postas no arquivo antes de cada mudança.
#include "app_json.h"
#include "programa.h"

#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const std::string SEIS = codificar_investimentos({{1, "Tesouro Selic 2029", 8000, {}},
                                                  {2, "Ação PETR4", 3500, {}},
                                                  {3, "CDB Banco Muito Comprido de Nome Enorme", 2500, {}},
                                                  {4, "日本株 🚀", 1500, {}},
                                                  {5, "Empréstimo", -400, {}},
                                                  {6, "zero", 0, {}}});

std::vector<Investimento> dezesseis() {
  std::vector<Investimento> lista;
  for (int64_t i = 1; i <= 16; ++i) lista.push_back({i, std::string("n").append(std::to_string(i)), i * 100, {}});
  return lista;
}

// As cores da tela como o terminal as recebe.
const std::string VERDE = "\x1b[32m", VERMELHO = "\x1b[31m", NORMAL = "\x1b[0m";

struct CasoDaTela {
  std::string descricao;
  std::optional<std::string> dados;  // nullopt: sem o arquivo
  std::vector<std::string> ambiente;
  std::string saida;
};

class TelasDoDinheiro : public TesteComDiretorio {
 protected:
  // Cada caso com a opção, num diretório com só os dados dele: a saída
  // exata, nada nos erros, status 0, e o arquivo como estava.
  void rodar_casos(const std::string& opcao, const std::vector<CasoDaTela>& casos) {
    for (const CasoDaTela& caso : casos) {
      SCOPED_TRACE(caso.descricao);
      std::filesystem::remove(arquivo());
      if (caso.dados) preparar(*caso.dados);
      OpcoesExecucao opcoes;
      opcoes.argumentos = {opcao};
      opcoes.ambiente = caso.ambiente;
      Execucao execucao = rodar("", opcoes);
      EXPECT_EQ(execucao.saida, caso.saida);
      EXPECT_EQ(execucao.erros, "");
      EXPECT_EQ(execucao.status, 0);
      EXPECT_EQ(ler_arquivo(arquivo()), caso.dados);
    }
  }
};


TEST_F(TelasDoDinheiro, ResumoEmCadaLarguraComNomesDeTodoTipo) {
  const std::string sem_cor = "NO_COLOR=1";
  std::vector<Investimento> extremos = {
      {1, "máximo", INT64_MAX, {}}, {2, "mínimo", INT64_MIN, {}}, {3, "máximo de novo", INT64_MAX, {}}, {4, "nada", 0, {}}};
  std::vector<Investimento> estranhos = {
      {1, "a\x1b[31mb\tc", 10, {}}, {2, std::string(30, 'e'), 5, {}}, {3, "", 3, {}}};
  estranhos[2].nome.clear();
  for (int i = 0; i < 30; ++i) estranhos[1].nome.replace(static_cast<size_t>(i) * 3, 1, "e\u0301");  // é decomposto
  for (int i = 0; i < 30; ++i) estranhos[2].nome += "表";
  const std::vector<CasoDaTela> casos = {
      {"seis em 40 colunas: os nomes cortados com …", SEIS, {"COLUMNS=40", sem_cor},
       "6 investimentos, total R$ 15.100\n"
       "as porcentagens são da soma dos positivos, R$ 15.500\n"
       "\n"
       "Tesouro Seli…  R$ 8.000  51,6%  ████████\n"
       "Ação PETR4     R$ 3.500  22,6%  ███▌\n"
       "CDB Banco Mu…  R$ 2.500  16,1%  ██▌\n"
       "日本株 🚀      R$ 1.500   9,7%  █▌\n"
       "zero               R$ 0   0,0%\n"
       "\n"
       "negativos: 1 investimento, soma -R$ 400\n"
       "Empréstimo      -R$ 400  -2,6%  ▍\n"},
      {"seis em 80 colunas, com as cores", SEIS, {"COLUMNS=80"},
       VERDE + "6 investimentos, total R$ 15.100" + NORMAL + "\n" +
           "as porcentagens são da soma dos positivos, R$ 15.500\n"
           "\n"
           "Tesouro Selic 2029                       R$ 8.000  51,6%  " + VERDE + "██████████████████████" + NORMAL + "\n" +
           "Ação PETR4                               R$ 3.500  22,6%  " + VERDE + "█████████▋" + NORMAL + "\n" +
           "CDB Banco Muito Comprido de Nome Enorme  R$ 2.500  16,1%  " + VERDE + "██████▉" + NORMAL + "\n" +
           "日本株 🚀                                R$ 1.500   9,7%  " + VERDE + "████▏" + NORMAL + "\n" +
           "zero                                         R$ 0   0,0%\n"
           "\n"
           "negativos: 1 investimento, soma -R$ 400\n"
           "Empréstimo                                -R$ 400  -2,6%  " + VERMELHO + "█▏" + NORMAL + "\n"},
      {"seis em 132 colunas", SEIS, {"COLUMNS=132", sem_cor},
       "6 investimentos, total R$ 15.100\n"
       "as porcentagens são da soma dos positivos, R$ 15.500\n"
       "\n"
       "Tesouro Selic 2029                       R$ 8.000  51,6%  "
       "██████████████████████████████████████████████████████████████████████████\n"
       "Ação PETR4                               R$ 3.500  22,6%  ████████████████████████████████▍\n"
       "CDB Banco Muito Comprido de Nome Enorme  R$ 2.500  16,1%  ███████████████████████▏\n"
       "日本株 🚀                                R$ 1.500   9,7%  █████████████▉\n"
       "zero                                         R$ 0   0,0%\n"
       "\n"
       "negativos: 1 investimento, soma -R$ 400\n"
       "Empréstimo                                -R$ 400  -2,6%  ███▊\n"},
      {"sem COLUMNS que sirva, 80", SEIS, {"COLUMNS=0", sem_cor},
       "6 investimentos, total R$ 15.100\n"
       "as porcentagens são da soma dos positivos, R$ 15.500\n"
       "\n"
       "Tesouro Selic 2029                       R$ 8.000  51,6%  ██████████████████████\n"
       "Ação PETR4                               R$ 3.500  22,6%  █████████▋\n"
       "CDB Banco Muito Comprido de Nome Enorme  R$ 2.500  16,1%  ██████▉\n"
       "日本株 🚀                                R$ 1.500   9,7%  ████▏\n"
       "zero                                         R$ 0   0,0%\n"
       "\n"
       "negativos: 1 investimento, soma -R$ 400\n"
       "Empréstimo                                -R$ 400  -2,6%  █▏\n"},
      {"os extremos dos 64 bits", codificar_investimentos(extremos), {"COLUMNS=80", sem_cor},
       "4 investimentos, total R$ 9.223.372.036.854.775.806\n"
       "as porcentagens são da soma dos positivos, R$ 18.446.744.073.709.551.614\n"
       "\n"
       "máximo           R$ 9.223.372.036.854.775.807   50,0%  █████████████████████████\n"
       "máximo de novo   R$ 9.223.372.036.854.775.807   50,0%  █████████████████████████\n"
       "nada                                     R$ 0    0,0%\n"
       "\n"
       "negativos: 1 investimento, soma -R$ 9.223.372.036.854.775.808\n"
       "mínimo          -R$ 9.223.372.036.854.775.808  -50,0%  █████████████████████████\n"},
      {"os extremos em 40 colunas: não cabem, e o nome fica com cinco", codificar_investimentos(extremos),
       {"COLUMNS=40", sem_cor},
       "4 investimentos, total R$ 9.223.372.036.854.775.806\n"
       "as porcentagens são da soma dos positivos, R$ 18.446.744.073.709.551.614\n"
       "\n"
       "máxi…   R$ 9.223.372.036.854.775.807   50,0%\n"
       "máxi…   R$ 9.223.372.036.854.775.807   50,0%\n"
       "nada                            R$ 0    0,0%\n"
       "\n"
       "negativos: 1 investimento, soma -R$ 9.223.372.036.854.775.808\n"
       "míni…  -R$ 9.223.372.036.854.775.808  -50,0%\n"},
      {"um registro", codificar_investimentos({{7, "Poupança", 1500, {}}}), {"COLUMNS=80"},
       VERDE + "1 investimento, total R$ 1.500" + NORMAL + "\n\n" + "Poupança  R$ 1.500  100,0%  " + VERDE +
           "████████████████████████████████████████████████████" + NORMAL + "\n"},
      {"dezesseis: o menor vai para os outros", codificar_investimentos(dezesseis()), {"COLUMNS=40", sem_cor},
       "16 investimentos, total R$ 13.600\n"
       "\n"
       "n16            R$ 1.600  11,8%  ████████\n"
       "n15            R$ 1.500  11,0%  ███████▌\n"
       "n14            R$ 1.400  10,3%  ███████\n"
       "n13            R$ 1.300   9,6%  ██████▌\n"
       "n12            R$ 1.200   8,8%  ██████\n"
       "n11            R$ 1.100   8,1%  █████▌\n"
       "n10            R$ 1.000   7,4%  █████\n"
       "n9               R$ 900   6,6%  ████▌\n"
       "n8               R$ 800   5,9%  ████\n"
       "n7               R$ 700   5,1%  ███▌\n"
       "n6               R$ 600   4,4%  ███\n"
       "n5               R$ 500   3,7%  ██▌\n"
       "n4               R$ 400   2,9%  ██\n"
       "n3               R$ 300   2,2%  █▌\n"
       "n2               R$ 200   1,5%  █\n"
       "outros (1 in…    R$ 100   0,7%\n"},
      {"só negativos: sem porcentagens", codificar_investimentos({{1, "dívida", -300, {}}, {2, "cartão", -1200, {}}}),
       {"COLUMNS=40"},
       VERDE + "2 investimentos, total -R$ 1.500" + NORMAL + "\n" +
           "sem valores positivos, não há porcentagens\n"
           "\n"
           "negativos: 2 investimentos, soma -R$ 1.500\n"
           "cartão  -R$ 1.200  —  " + VERMELHO + "██████████████████" + NORMAL + "\n" +
           "dívida    -R$ 300  —  " + VERMELHO + "████▌" + NORMAL + "\n"},
      {"nomes com controles, marcas combinantes e ideogramas, cortados", codificar_investimentos(estranhos),
       {"COLUMNS=40", sem_cor},
       "3 investimentos, total R$ 18\n"
       "\n"
       "a\\x1b[31mb\\tc     R$ 10  55,6%  ████████\n"
       "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301…   R$ 5  "
       "27,8%  ████\n"
       "表表表表表表表…    R$ 3  16,7%  ██▍\n"},
      {"a lista vazia", "[]", {}, "nenhum investimento na lista\n"},
      {"sem o arquivo", std::nullopt, {}, "nenhum investimento na lista\n"},
  };
  rodar_casos("--resumo", casos);
}

// 02/01/2027 03:04:05 em UTC, e cada hora depois.
constexpr time_t D0 = 1798859045;

void datar(const std::string& caminho, time_t quando) {
  const struct timespec datas[2] = {{quando, 0}, {quando, 0}};
  exigir(utimensat(AT_FDCWD, caminho.c_str(), datas, 0) == 0, "datar " + caminho);
}

// As versões, gravadas pelo próprio programa (o menu cria), cada uma com a
// data que o arquivo tinha antes da mudança; no fim, a lista de agora.
TEST_F(TelasDoDinheiro, HistoricoDaMaisVelhaParaAgora) {
  const std::vector<std::string> utc = {"TZ=UTC", "COLUMNS=80"};
  auto historico = [&](std::vector<std::string> ambiente) {
    OpcoesExecucao opcoes;
    opcoes.argumentos = {"--historico"};
    opcoes.ambiente = std::move(ambiente);
    return rodar("", opcoes);
  };
  preparar(TRES);  // 3 investimentos, R$ 60
  datar(arquivo(), D0);
  Execucao sem_versoes = historico({"TZ=UTC", "COLUMNS=60"});
  EXPECT_EQ(sem_versoes.saida,
            "agora  02/01/2027 03:04:05  3 investimentos  R$ 60  " + VERDE + "████████" + NORMAL + "\n");
  EXPECT_EQ(sem_versoes.erros, "");
  EXPECT_EQ(sem_versoes.status, 0);

  OpcoesExecucao menu;
  menu.ambiente = utc;
  for (const auto& [entrada, quando] : {std::pair{"4\nd\n40\n", D0}, std::pair{"4\ne\n-500\n", D0 + 3600},
                                        std::pair{"4\nf\n1\n", D0 + 7200}}) {
    datar(arquivo(), quando);
    ASSERT_EQ(rodar(entrada, menu).status, 0);
  }
  datar(arquivo(), D0 + 10800);
  Execucao execucao = historico(utc);
  // 23 colunas de barra para os R$ 400 de -R$ 400; R$ 60 são 27,6 oitavos
  // delas, arredondados para 28.
  std::string cheia;
  for (int i = 0; i < 23; ++i) cheia += "█";
  EXPECT_EQ(execucao.saida, "versão 1  02/01/2027 03:04:05  3 investimentos    R$ 60  " + VERDE + "███▌" + NORMAL + "\n" +
                                "versão 2  02/01/2027 04:04:05  4 investimentos   R$ 100  " + VERDE + "█████▊" +
                                NORMAL + "\n" + "versão 3  02/01/2027 05:04:05  5 investimentos  -R$ 400  " + VERMELHO +
                                cheia + NORMAL + "\n" + "agora     02/01/2027 06:04:05  6 investimentos  -R$ 399  " +
                                VERMELHO + cheia + NORMAL + "\n" + "\n-R$ 459 desde 02/01/2027\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);

  // A versão mais velha que não se lê fica com "?", sem barra, e a diferença
  // conta da seguinte; o aviso diz qual.
  const std::vector<std::string> versoes = versoes_guardadas(diretorio);
  ASSERT_EQ(versoes.size(), 3u);
  ASSERT_TRUE(std::filesystem::remove(versoes[2].substr(0, versoes[2].size() - 5) + ".sobre"));
  struct stat estado;
  ASSERT_EQ(stat(versoes[2].c_str(), &estado), 0);
  gravar_arquivo(versoes[2], "[{]");
  datar(versoes[2], estado.st_mtime);
  Execucao estragada = historico({"TZ=UTC", "COLUMNS=80", "NO_COLOR=1"});
  EXPECT_EQ(estragada.saida,
            "versão 1  02/01/2027 03:04:05  ?                      ?\n"
            "versão 2  02/01/2027 04:04:05  4 investimentos   R$ 100  █████▊\n"
            "versão 3  02/01/2027 05:04:05  5 investimentos  -R$ 400  " + cheia + "\n" +
            "agora     02/01/2027 06:04:05  6 investimentos  -R$ 399  " + cheia + "\n" +
            "\n"
            "-R$ 499 desde 02/01/2027\n");
  EXPECT_EQ(estragada.erros, "cofrali: aviso: a versão 1 não é uma lista que se leia; fica sem o total\n");
  EXPECT_EQ(estragada.status, 0);
}

// O que não dá para ler é um erro, status 1, e nada sai na saída padrão;
// as duas opções vão uma de cada vez, como as outras.
TEST_F(TelasDoDinheiro, ArquivoRuimEOpcoesJuntas) {
  preparar(R"([{"id": 1, "nome": "a"}])");
  for (const std::string opcao : {"--resumo", "--historico"}) {
    SCOPED_TRACE(opcao);
    OpcoesExecucao opcoes;
    opcoes.argumentos = {opcao};
    Execucao execucao = rodar("", opcoes);
    EXPECT_EQ(execucao.saida, "");
    EXPECT_EQ(execucao.erros, "cofrali: erro: lendo 'investimentos.json': elemento 1: falta o membro 'valor'\n");
    EXPECT_EQ(execucao.status, 1);
  }
  OpcoesExecucao juntas;
  juntas.argumentos = {"--resumo", "--historico"};
  Execucao execucao = rodar("", juntas);
  EXPECT_EQ(execucao.saida, "");
  EXPECT_EQ(execucao.erros,
            "cofrali: erro: --resumo e --historico não vão juntos: uma ação por vez; veja cofrali --help\n");
  EXPECT_EQ(execucao.status, 2);
}

}  // namespace
