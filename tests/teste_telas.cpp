// A tela inicial, o menu e a listagem, vistos como o usuário os vê.
#include "app_json.h"
#include "app_texto.h"
#include "programa.h"

namespace {

using Telas = TesteComDiretorio;

TEST_F(Telas, InicioComOConjuntoDeExemplo) {
  preparar(SEMENTE);
  Execucao execucao = rodar("");
  EXPECT_EQ(execucao.saida, tela_inicial("19499", TABELA_SEMENTE_5) + menu_no_fim() + "\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(ler_arquivo(arquivo()), SEMENTE);
}

TEST_F(Telas, SemArquivoAListaEstaVaziaENadaEGravado) {
  Execucao execucao = rodar("1\n");
  const std::string so_titulos =
      "  id  nome      valor\n"
      "----  ------  -------\n";
  EXPECT_EQ(execucao.saida, tela_inicial("0", so_titulos) + menu() + so_titulos + menu_no_fim() + "\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{});
}

TEST_F(Telas, TabelaInicialMostraOsCincoPrimeirosEmOrdemDeLista) {
  preparar(R"([{"id": 9, "nome": "a", "valor": 1}, {"id": 3, "nome": "b", "valor": 2}, )"
           R"({"id": 7, "nome": "c", "valor": 3}, {"id": 1, "nome": "d", "valor": 4}, )"
           R"({"id": 5, "nome": "e", "valor": 5}, {"id": 2, "nome": "f", "valor": 600}])");
  Execucao execucao = rodar("");
  EXPECT_EQ(execucao.saida, tela_inicial("615",
                                         "  id  nome      valor\n"
                                         "----  ------  -------\n"
                                         "   9  a             1\n"
                                         "   3  b             2\n"
                                         "   7  c             3\n"
                                         "   1  d             4\n"
                                         "   5  e             5\n") +
                                menu_no_fim() + "\n");
}

TEST_F(Telas, MenosDeCincoRegistrosMostraTodos) {
  preparar(R"([{"id": 1, "nome": "celular", "valor": -1500}, {"id": 2, "nome": "ação", "valor": 0}])");
  Execucao execucao = rodar("");
  EXPECT_EQ(execucao.saida, tela_inicial("-1500",
                                         "  id  nome       valor\n"
                                         "----  -------  -------\n"
                                         "   1  celular    -1500\n"
                                         "   2  ação           0\n") +
                                menu_no_fim() + "\n");
}

TEST_F(Telas, TotalExatoPertoDoLimiteDe64Bits) {
  preparar(R"([{"id": 1, "nome": "a", "valor": 9223372036854775807}, )"
           R"({"id": 2, "nome": "b", "valor": 9223372036854775807}, )"
           R"({"id": 3, "nome": "c", "valor": 2}])");
  Execucao execucao = rodar("");
  EXPECT_NE(execucao.saida.find(em_verde("O total investido até o momento foi de: R$18446744073709551616")),
            std::string::npos);
  preparar(R"([{"id": 1, "nome": "a", "valor": -9223372036854775808}, )"
           R"({"id": 2, "nome": "b", "valor": -9223372036854775808}])");
  execucao = rodar("");
  EXPECT_NE(execucao.saida.find(em_verde("O total investido até o momento foi de: R$-18446744073709551616")),
            std::string::npos);
}

// A escolha "1" lista todos, termine a linha com LF, com CR LF ou com o fim
// da entrada; o total não volta a aparecer.
TEST_F(Telas, EscolhaUmListaTodosComQualquerFimDeLinha) {
  for (const std::string entrada : {"1\n", "1\r\n", "1"}) {
    SCOPED_TRACE(citar_texto(entrada));
    preparar(SEMENTE);
    Execucao execucao = rodar(entrada);
    EXPECT_EQ(execucao.saida, tela_inicial("19499", TABELA_SEMENTE_5) + menu() + TABELA_SEMENTE_5 +
                                  "   6  PS5                4999\n" + menu_no_fim() + "\n");
    EXPECT_EQ(execucao.erros, "");
    EXPECT_EQ(execucao.status, 0);
  }
}

// A listagem de todos mede as colunas numa passada pelo arquivo e escreve na
// seguinte, aos pedaços: com milhares de linhas, o nome mais largo no fim e o
// arquivo saindo da forma gravada no meio (o leitor geral assume nas duas
// passadas), a tabela sai igual à montada de uma vez.
TEST_F(Telas, ListarTodosDeUmArquivoGrandeAlinhaPeloMaisLargo) {
  // O último nome ocupa 41 colunas: 39 caracteres de uma e o foguete, de duas.
  const std::string largo = "o último é o mais largo de todos, ação 🚀";
  const ColunasEsperadas colunas{4, 41, 7};
  std::string tabela = cabecalho_esperado(colunas);
  std::string arquivo_texto = "[";
  for (int i = 1; i <= 5000; ++i) {
    std::string nome = i == 5000 ? largo : "n" + std::to_string(i % 97);
    Investimento investimento{i, nome, -i * 3, {}};
    std::string registro = codificar_investimentos({investimento});
    if (i == 2500) registro = R"([{"id":2500, "nome": ")" + nome + R"(", "valor": -7500}])";  // fora da forma
    arquivo_texto += (i > 1 ? ", " : "") + registro.substr(1, registro.size() - 2);
    std::string linha = linha_esperada(colunas, std::to_string(i), nome, i == 5000 ? 41 : nome.size(),
                                       std::to_string(-i * 3));
    tabela += linha;
  }
  preparar(arquivo_texto + "]");
  Execucao execucao = rodar("1\n");
  EXPECT_EQ(execucao.erros, "");
  // Sem o nome largo, a tabela dos cinco primeiros é estreita.
  const ColunasEsperadas estreitas{4, 6, 7};
  std::string cinco_estreita = cabecalho_esperado(estreitas);
  for (int i = 1; i <= 5; ++i)
    cinco_estreita += linha_esperada(estreitas, std::to_string(i), "n" + std::to_string(i), 2, std::to_string(-i * 3));
  ASSERT_TRUE(execucao.saida == tela_inicial("-37507500", cinco_estreita) + menu() + tabela + menu_no_fim() + "\n");
}

// Na listagem de todos, a largura de cada nome é contada enquanto ele é
// escapado, dezesseis bytes por vez; aqui ela é conferida contra a medida
// caractere a caractere da tabela montada de uma vez, com nomes que cruzam
// os blocos: um acento cortado no fim do bloco, acentos seguidos, um
// controle depois de um bloco inteiro, largos e um fora dos comuns.
TEST_F(Telas, ListarTodosMedeNomesLongosComoATabelaDeUmaVez) {
  struct Nome {
    std::string nome, celula;
    size_t largura;  // da célula, no terminal, contada à mão
  };
  const Nome nomes[] = {
      {"0123456789abcdeã中", "0123456789abcdeã中", 18},
      {"ããããããããããããããããããããããããããããããããã", "ããããããããããããããããããããããããããããããããã", 33},
      {"0123456789abcdef\tfim", "0123456789abcdef\\tfim", 21},
      {"aaaaaaaaaaaaaaaĀé🚀🚀", "aaaaaaaaaaaaaaaĀé🚀🚀", 21},
      {"curto", "curto", 5},
  };
  const ColunasEsperadas colunas{4, 33, 7};
  std::vector<Investimento> investimentos;
  std::string tabela = cabecalho_esperado(colunas);
  for (const Nome& nome : nomes) {
    investimentos.push_back({static_cast<int64_t>(investimentos.size() + 1), nome.nome, 10, {}});
    tabela += linha_esperada(colunas, std::to_string(investimentos.size()), nome.celula, nome.largura, "10");
  }
  preparar(codificar_investimentos(investimentos));
  Execucao execucao = rodar("1\n");
  EXPECT_EQ(execucao.saida, tela_inicial("50", tabela) + menu() + tabela + menu_no_fim() + "\n");
  EXPECT_EQ(execucao.erros, "");
}

TEST_F(Telas, LinhasQueNaoSaoChavesSoTrazemOMenuDeVolta) {
  preparar(SEMENTE);
  // Com espaço antes ou depois, 01, 5, vazia, 1 seguido de CR sozinho no meio
  // e texto qualquer: nenhuma é uma chave.
  Execucao execucao = rodar(" 1\n1 \n01\n5\n\n1\r1\n\t\nlistar\n");
  std::string esperado = tela_inicial("19499", TABELA_SEMENTE_5);
  for (int i = 0; i < 8; ++i) esperado += menu();
  EXPECT_EQ(execucao.saida, esperado + menu_no_fim() + "\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);
}

TEST_F(Telas, NomesNaTabelaNaoMexemNoTerminalEAlinhamPelaLargura) {
  preparar(R"([{"id": 1, "nome": "\u001b[2J\u0007\b\r\t\u007f\u00a0\u200b", "valor": 1}, )"
           R"({"id": 2, "nome": "\u4e2d\u6587\ud83d\ude80", "valor": 22}, )"
           R"({"id": 3, "nome": "e\u0301 \u00e7", "valor": 333}])");
  Execucao execucao = rodar("");
  EXPECT_EQ(execucao.saida, tela_inicial("356",
                                         "  id  nome                                 valor\n"
                                         "----  ---------------------------------  -------\n"
                                         "   1  \\x1b[2J\\x07\\x08\\r\\t\\x7f\\xa0\\u200b        1\n"
                                         "   2  中文🚀                                  22\n"
                                         "   3  e\u0301 ç                                    333\n") +
                                menu_no_fim() + "\n");
}

}  // namespace
