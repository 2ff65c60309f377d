// A tela inicial, o menu e a listagem, vistos como o usuário os vê.
#include "app_json.h"
#include "app_texto.h"
#include "programa.h"

namespace {

using Telas = TesteComDiretorio;

// A tela inicial: o total exato (mesmo além de 64 bits) e a tabela dos cinco
// primeiros na ordem da lista, não na dos ids (todos, se há menos de cinco).
// Só a leitura: o arquivo fica byte a byte como estava.
struct CasoInicio {
  std::string descricao, arquivo, total, tabela;
};

TEST_F(Telas, TelaInicialMostraOTotalEOsCincoPrimeiros) {
  const CasoInicio casos[] = {
      {"o conjunto de exemplo", SEMENTE, "19499", TABELA_SEMENTE_5},
      {"cinco primeiros em ordem de lista",
       R"([{"id": 9, "nome": "a", "valor": 1}, {"id": 3, "nome": "b", "valor": 2}, )"
       R"({"id": 7, "nome": "c", "valor": 3}, {"id": 1, "nome": "d", "valor": 4}, )"
       R"({"id": 5, "nome": "e", "valor": 5}, {"id": 2, "nome": "f", "valor": 600}])",
       "615",
       "  id  nome      valor\n"
       "----  ------  -------\n"
       "   9  a             1\n"
       "   3  b             2\n"
       "   7  c             3\n"
       "   1  d             4\n"
       "   5  e             5\n"},
      {"menos de cinco: todos", R"([{"id": 1, "nome": "celular", "valor": -1500}, {"id": 2, "nome": "ação", "valor": 0}])",
       "-1500",
       "  id  nome       valor\n"
       "----  -------  -------\n"
       "   1  celular    -1500\n"
       "   2  ação           0\n"},
      {"total acima do maior inteiro de 64 bits",
       R"([{"id": 1, "nome": "a", "valor": 9223372036854775807}, {"id": 2, "nome": "b", "valor": 9223372036854775807}])",
       "18446744073709551614",
       "  id  nome                  valor\n"
       "----  ------  -------------------\n"
       "   1  a       9223372036854775807\n"
       "   2  b       9223372036854775807\n"},
      {"total abaixo do menor inteiro de 64 bits",
       R"([{"id": 1, "nome": "a", "valor": -9223372036854775808}, {"id": 2, "nome": "b", "valor": -9223372036854775808}])",
       "-18446744073709551616",
       "  id  nome                   valor\n"
       "----  ------  --------------------\n"
       "   1  a       -9223372036854775808\n"
       "   2  b       -9223372036854775808\n"},
  };
  for (const CasoInicio& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    preparar(caso.arquivo);
    Execucao execucao = rodar("");
    EXPECT_EQ(execucao.saida, tela_inicial(caso.total, caso.tabela) + menu_no_fim() + "\n");
    EXPECT_EQ(execucao.erros, "");
    EXPECT_EQ(execucao.status, 0);
    EXPECT_EQ(ler_arquivo(arquivo()), caso.arquivo);
  }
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
  std::string dicas;
  for (int i = 0; i < 8; ++i) {
    esperado += menu();
    dicas += dica_do_menu();
  }
  EXPECT_EQ(execucao.saida, esperado + menu_no_fim() + "\n");
  // Cada uma ganha a dica das opções, que não é um erro: o status fica 0.
  EXPECT_EQ(execucao.erros, dicas);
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

// A linha de comando: a ajuda e a versão na saída padrão, com status 0; um
// argumento que não existe é recusado na saída de erros, com status 2, antes
// de qualquer outra coisa (nem faixa, nem arquivo lido).
struct CasoArgumentos {
  std::vector<std::string> argumentos;
  std::string saida, erros;
  int status;
};

TEST_F(Telas, ArgumentosDaLinhaDeComando) {
  const std::string fim = sob_o_wine() ? "Ctrl+Z e depois Enter" : "Ctrl+D";
  const std::string ajuda =
      "Uso: cofrali [--help | --version]\n"
      "\n"
      "Guarda uma lista de investimentos (um nome e um valor em reais inteiros cada)\n"
      "no arquivo investimentos.json do diretório atual, mostra o total investido e\n"
      "deixa listar, editar, excluir e criar investimentos por um menu numerado.\n"
      "\n"
      "Sem argumentos, abre o menu: digite o número da opção e Enter. Para sair,\n" +
      fim + " numa linha vazia.\n"
      "\n"
      "  -h, --help     mostra esta ajuda e sai\n"
      "  -V, --version  mostra a versão e sai\n"
      "\n"
      "Mais em: man cofrali\n";
  auto recusado = [](const std::string& argumento) {
    return "cofrali: erro: argumento desconhecido: '" + argumento + "'; o cofrali só aceita --help ou --version\n";
  };
  const CasoArgumentos casos[] = {
      {{"--help"}, ajuda, "", 0},
      {{"-h"}, ajuda, "", 0},
      {{"--version"}, "cofrali 1.0.0\n", "", 0},
      {{"-V"}, "cofrali 1.0.0\n", "", 0},
      {{"--ajuda"}, "", recusado("--ajuda"), 2},
      {{"investimentos.json"}, "", recusado("investimentos.json"), 2},
      {{"-"}, "", recusado("-"), 2},
      {{""}, "", recusado(""), 2},
      {{"--help", "--version"}, "", recusado("--version"), 2},
  };
  for (const CasoArgumentos& caso : casos) {
    SCOPED_TRACE(testing::PrintToString(caso.argumentos));
    preparar("não é JSON");  // nenhum caso chega a ler o arquivo
    OpcoesExecucao opcoes;
    opcoes.argumentos = caso.argumentos;
    Execucao execucao = rodar("4\nx\n1\n", opcoes);
    EXPECT_EQ(execucao.saida, caso.saida);
    EXPECT_EQ(execucao.erros, caso.erros);
    EXPECT_EQ(execucao.status, caso.status);
    EXPECT_EQ(ler_arquivo(arquivo()), "não é JSON");
  }
}

// Um número recusado diz as formas aceitas; escrito com separador de milhar,
// como no Brasil, diz que ele não se usa e como digitar o mesmo número. A
// saída padrão é a de sempre: os prompts e o menu de volta.
TEST_F(Telas, NumeroRecusadoDizAsFormasAceitas) {
  const std::string formas =
      " não é um número inteiro: digite só algarismos, com sinal opcional e _ entre eles se quiser (por exemplo "
      "1500, -20 ou 1_500)\n";
  const std::pair<std::string, std::string> casos[] = {
      {"1.500", "'1.500' não é um número inteiro: não se usa separador de milhar; digite 1500 (ou 1_500)\n"},
      {"1,500", "'1,500' não é um número inteiro: não se usa separador de milhar; digite 1500 (ou 1_500)\n"},
      {" -2.500.000 ", "' -2.500.000 ' não é um número inteiro: não se usa separador de milhar; digite -2500000 (ou "
                       "-2_500_000)\n"},
      {"1.5", "'1.5'" + formas},
      {"1,50", "'1,50'" + formas},
      {"1.500,00", "'1.500,00'" + formas},
      {"1.500,000", "'1.500,000'" + formas},
      {"mil", "'mil'" + formas},
      {"R$ 10", "'R$ 10'" + formas},
      {"1__0", "'1__0'" + formas},
  };
  for (const auto& [valor, mensagem] : casos) {
    SCOPED_TRACE(valor);
    preparar(TRES);
    Execucao execucao = rodar("4\nnovo\n" + valor + "\n");
    EXPECT_EQ(execucao.saida, sessao_com_tres(CRIAR));
    EXPECT_EQ(execucao.erros, "cofrali: erro: " + mensagem);
    EXPECT_EQ(execucao.status, 1);
    EXPECT_EQ(ler_arquivo(arquivo()), TRES);
  }
}

}  // namespace
