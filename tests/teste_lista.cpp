// --listar, --buscar e --ordem vistos como o usuário os vê: a tabela da
// listagem, a linha do fim, o status, e o arquivo intocado.
#include "programa.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Lista = TesteComDiretorio;

// Acentos compostos e decompostos, um emoji, caracteres largos, um byte de
// controle (que sai escapado), zero e as pontas dos 64 bits.
const std::string VARIADOS =
    R"([{"id": 1, "nome": "caf\u00e9", "valor": 0}, {"id": 2, "nome": "Cafe\u0301 \ud83d\ude80", )"
    R"("valor": -9223372036854775808}, {"id": 3, "nome": "\u65e5\u672c CAFE", "valor": 9223372036854775807}, )"
    R"({"id": 4, "nome": "ch\u00e1\u001b[31m", "valor": 0}])";

// Dezesseis, com valores repetidos: os empates ficam na ordem do arquivo.
const std::string DEZESSEIS = [] {
  const int valores[] = {5, 0, -3, 5, 7, 5, 0, -3, 100, 5, 1, 2, 3, 4, 5, 6};
  std::string lista = "[";
  for (int i = 1; i <= 16; ++i)
    lista += std::string(i > 1 ? ", " : "") + "{\"id\": " + std::to_string(i) + ", \"nome\": \"n" + (i < 10 ? "0" : "") +
             std::to_string(i) + "\", \"valor\": " + std::to_string(valores[i - 1]) + "}";
  return lista + "]";
}();

struct CasoDaLista {
  std::string descricao, arquivo;  // arquivo vazio: não há investimentos.json
  std::vector<std::string> argumentos;
  std::string saida;
  int status;
};

TEST_F(Lista, TabelaELinhaDoFimEmCadaOrdemEBusca) {
  const CasoDaLista casos[] = {
      {"sem arquivo, a lista vazia", "", {"--listar"},
       "  id  nome      valor\n"
       "----  ------  -------\n"
       "0 investimentos, total R$ 0\n",
       0},
      {"um registro", R"([{"id": 3, "nome": "b", "valor": 1500}])", {"--listar", "--ordem", "nome"},
       "  id  nome      valor\n"
       "----  ------  -------\n"
       "   3  b          1500\n"
       "1 investimento, total R$ 1.500\n",
       0},
      {"na ordem do arquivo, o controle escapado", VARIADOS, {"--listar"},
       "  id  nome                        valor\n"
       "----  -----------  --------------------\n"
       "   1  café                            0\n"
       "   2  Cafe\u0301 🚀      -9223372036854775808\n"
       "   3  日本 CAFE     9223372036854775807\n"
       "   4  chá\\x1b[31m                     0\n"
       "4 investimentos, total -R$ 1\n",
       0},
      {"busca sem maiúsculas nem acentos, composto e decomposto", VARIADOS, {"--buscar", "CAFÉ"},
       "  id  nome                      valor\n"
       "----  ---------  --------------------\n"
       "   1  café                          0\n"
       "   2  Cafe\u0301 🚀    -9223372036854775808\n"
       "   3  日本 CAFE   9223372036854775807\n"
       "3 investimentos, total -R$ 1\n",
       0},
      {"busca pelo decomposto, com =", VARIADOS, {"--buscar=e\u0301", "--ordem=valor"},
       "  id  nome                      valor\n"
       "----  ---------  --------------------\n"
       "   3  日本 CAFE   9223372036854775807\n"
       "   1  café                          0\n"
       "   2  Cafe\u0301 🚀    -9223372036854775808\n"
       "3 investimentos, total -R$ 1\n",
       0},
      {"pelo nome: o mais curto antes, os largos depois das letras", VARIADOS, {"--ordem", "nome", "--listar"},
       "  id  nome                        valor\n"
       "----  -----------  --------------------\n"
       "   1  café                            0\n"
       "   2  Cafe\u0301 🚀      -9223372036854775808\n"
       "   4  chá\\x1b[31m                     0\n"
       "   3  日本 CAFE     9223372036854775807\n"
       "4 investimentos, total -R$ 1\n",
       0},
      {"busca pelo emoji", VARIADOS, {"--buscar", "🚀", "--ordem", "id"},
       "  id  nome                    valor\n"
       "----  -------  --------------------\n"
       "   2  Cafe\u0301 🚀  -9223372036854775808\n"
       "1 investimento, total -R$ 9.223.372.036.854.775.808\n",
       0},
      {"dezesseis pelo valor, empates na ordem do arquivo", DEZESSEIS, {"--listar", "--ordem", "valor"},
       "  id  nome      valor\n"
       "----  ------  -------\n"
       "   9  n09         100\n"
       "   5  n05           7\n"
       "  16  n16           6\n"
       "   1  n01           5\n"
       "   4  n04           5\n"
       "   6  n06           5\n"
       "  10  n10           5\n"
       "  15  n15           5\n"
       "  14  n14           4\n"
       "  13  n13           3\n"
       "  12  n12           2\n"
       "  11  n11           1\n"
       "   2  n02           0\n"
       "   7  n07           0\n"
       "   3  n03          -3\n"
       "   8  n08          -3\n"
       "16 investimentos, total R$ 142\n",
       0},
      {"dezesseis, busca pelo id", DEZESSEIS, {"--buscar", "N1", "--ordem", "id"},
       "  id  nome      valor\n"
       "----  ------  -------\n"
       "  10  n10           5\n"
       "  11  n11           1\n"
       "  12  n12           2\n"
       "  13  n13           3\n"
       "  14  n14           4\n"
       "  15  n15           5\n"
       "  16  n16           6\n"
       "7 investimentos, total R$ 26\n",
       0},
      {"nenhum achado: status 1", DEZESSEIS, {"--buscar", "acao"}, "nenhum investimento tem 'acao' no nome\n", 1},
      {"nenhum achado numa ordem", "", {"--buscar", "x", "--ordem", "nome"}, "nenhum investimento tem 'x' no nome\n", 1},
  };
  for (const CasoDaLista& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    std::filesystem::remove(arquivo());
    if (!caso.arquivo.empty()) preparar(caso.arquivo);
    OpcoesExecucao opcoes;
    opcoes.argumentos = caso.argumentos;
    Execucao execucao = rodar("", opcoes);
    EXPECT_EQ(execucao.saida, caso.saida);
    EXPECT_EQ(execucao.erros, "");
    EXPECT_EQ(execucao.status, caso.status);
    EXPECT_EQ(ler_arquivo(arquivo()), caso.arquivo.empty() ? std::nullopt : std::optional(caso.arquivo));
  }
}

// Uma lista grande, lida em partes: cada ordem dá as mesmas linhas que a
// ordem do arquivo, só em outra ordem, e a conta e o total são os mesmos.
TEST_F(Lista, ListaGrandeEmPartesTemAsMesmasLinhasEmCadaOrdem) {
  preparar(lista_de(60000));
  OpcoesExecucao opcoes;
  opcoes.argumentos = {"--listar"};
  Execucao no_arquivo = rodar("", opcoes);
  ASSERT_EQ(no_arquivo.status, 0);
  auto linhas = [](const std::string& saida) {
    std::vector<std::string> todas;
    for (size_t comeco = 0, fim; (fim = saida.find('\n', comeco)) != std::string::npos; comeco = fim + 1)
      todas.push_back(saida.substr(comeco, fim - comeco));
    return todas;
  };
  std::vector<std::string> esperadas = linhas(no_arquivo.saida);
  ASSERT_EQ(esperadas.size(), 60003u);
  for (const char* ordem : {"valor", "id", "nome"}) {
    opcoes.argumentos = {"--listar", "--ordem", ordem};
    Execucao ordenada = rodar("", opcoes);
    EXPECT_EQ(ordenada.status, 0) << ordem;
    std::vector<std::string> obtidas = linhas(ordenada.saida);
    ASSERT_EQ(obtidas.size(), esperadas.size()) << ordem;
    EXPECT_EQ(obtidas.front(), esperadas.front());
    EXPECT_EQ(obtidas.back(), esperadas.back());
    if (std::string(ordem) == "id") {
      EXPECT_EQ(obtidas, esperadas);
    }
    std::sort(obtidas.begin(), obtidas.end());
    std::vector<std::string> ordenadas = esperadas;
    std::sort(ordenadas.begin(), ordenadas.end());
    EXPECT_EQ(obtidas, ordenadas) << ordem;
  }
}

struct CasoRecusado {
  std::vector<std::string> argumentos;
  std::string erros;
};

TEST_F(Lista, ArgumentosQueNaoServemDaoStatus2) {
  preparar(DEZESSEIS);
  const CasoRecusado casos[] = {
      {{"--ordem", "valor"}, "cofrali: erro: --ordem vale só com --listar ou --buscar; veja cofrali --help\n"},
      {{"--exportar", "-", "--ordem", "id"}, "cofrali: erro: --ordem vale só com --listar ou --buscar; veja cofrali --help\n"},
      {{"--listar", "--ordem", "preco"},
       "cofrali: erro: --ordem: 'preco' não é uma ordem; use valor, nome ou id; veja cofrali --help\n"},
      {{"--listar", "--ordem"}, "cofrali: erro: --ordem pede valor, nome ou id; veja cofrali --help\n"},
      {{"--buscar"}, "cofrali: erro: --buscar pede o texto a procurar nos nomes; veja cofrali --help\n"},
      {{"--listar", "--buscar", "a"},
       "cofrali: erro: --listar e --buscar não vão juntos: uma ação por vez; veja cofrali --help\n"},
      {{"--buscar", "a", "--desfazer", "--listar", "--buscar", "b"},
       "cofrali: erro: --buscar e --desfazer não vão juntos: uma ação por vez; veja cofrali --help\n"},
  };
  for (const CasoRecusado& caso : casos) {
    OpcoesExecucao opcoes;
    opcoes.argumentos = caso.argumentos;
    Execucao execucao = rodar("", opcoes);
    EXPECT_EQ(execucao.saida, "") << caso.argumentos[0];
    EXPECT_EQ(execucao.erros, caso.erros);
    EXPECT_EQ(execucao.status, 2);
  }
}

}  // namespace
