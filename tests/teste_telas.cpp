// A tela inicial, o menu e a listagem, vistos como o usuário os vê.
#include "app_json.h"
#include "app_texto.h"
#include "programa.h"

#include <filesystem>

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
      {"números de um algarismo a mais ou a menos que o vizinho",
       R"([{"id": 0, "nome": "a", "valor": 100}, {"id": 9, "nome": "b", "valor": -10}, )"
       R"({"id": 10, "nome": "c", "valor": 999999999999999999}, {"id": -1, "nome": "d", "valor": 1000000000000000000}, )"
       R"({"id": 99, "nome": "e", "valor": -9223372036854775807}])",
       "-7223372036854775718",
       "  id  nome                   valor\n"
       "----  ------  --------------------\n"
       "   0  a                        100\n"
       "   9  b                        -10\n"
       "  10  c         999999999999999999\n"
       "  -1  d        1000000000000000000\n"
       "  99  e       -9223372036854775807\n"},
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

// Sem o arquivo, a tela é a de uma lista vazia e a saída de erros diz onde
// ele foi procurado: quem abriu no diretório errado não pensa que perdeu os
// dados. O caminho vem com escapes, como um nome na tela.
TEST_F(Telas, SemArquivoAListaEstaVaziaOAvisoDizOndeENadaEGravado) {
  const std::string so_titulos =
      "  id  nome      valor\n"
      "----  ------  -------\n";
  Execucao execucao = rodar("1\n");
  EXPECT_EQ(execucao.saida, tela_inicial("0", so_titulos) + menu() + so_titulos + menu_no_fim() + "\n");
  EXPECT_EQ(execucao.erros, aviso_sem_arquivo(diretorio));
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{});

  if (sob_o_wine()) GTEST_SKIP() << "um nome de diretório com ESC não existe no Windows";
  const std::string estranho = diretorio + "/limpa\x1b[2Ja tela";
  std::filesystem::create_directory(estranho);
  execucao = executar_cofrali(estranho, "");
  EXPECT_EQ(execucao.erros, "cofrali: aviso: não há investimentos.json em " +
                                std::filesystem::canonical(diretorio).string() +
                                "/limpa\\x1b[2Ja tela: a lista começa vazia, e o arquivo é criado na primeira mudança\n");
  EXPECT_EQ(execucao.status, 0);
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
// arquivo saindo da forma gravada em algum ponto (o leitor geral assume nas
// duas passadas), a tabela sai igual à montada de uma vez. Um arquivo de
// megabytes é lido em partes ao mesmo tempo: as linhas saem na ordem do
// arquivo, cada uma uma vez, também quando ele sai da forma no meio ou perto
// do fim.
TEST_F(Telas, ListarTodosDeUmArquivoGrandeAlinhaPeloMaisLargo) {
  // O último nome ocupa 41 colunas: 39 caracteres de uma e o foguete, de duas.
  const std::string largo = "o último é o mais largo de todos, ação 🚀";
  struct Caso {
    int registros;
    int fora_da_forma;  // o registro escrito de outro jeito (0: nenhum)
    ColunasEsperadas colunas;
    const char* total;
  };
  const Caso casos[] = {
      {5000, 2500, {4, 41, 7}, "-37507500"},
      {60000, 0, {5, 41, 7}, "-5400090000"},
      {60000, 31000, {5, 41, 7}, "-5400090000"},
      {60000, 59990, {5, 41, 7}, "-5400090000"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.registros) + " " + std::to_string(caso.fora_da_forma));
    std::string tabela = cabecalho_esperado(caso.colunas);
    std::string arquivo_texto = "[";
    for (int i = 1; i <= caso.registros; ++i) {
      // 'n', um char, e não "n": um literal curto somado a uma std::string
      // temporária dá no GCC 12 um -Wrestrict falso (o memcpy do insert da
      // libstdc++ visto como se sobrepusesse); o texto é o mesmo.
      std::string nome = i == caso.registros ? largo : 'n' + std::to_string(i % 97);
      Investimento investimento{i, nome, -i * 3, {}};
      std::string registro = codificar_investimentos({investimento});
      if (i == caso.fora_da_forma)
        registro = "[{\"id\":" + std::to_string(i) + ", \"nome\": \"" + nome + "\", \"valor\": " + std::to_string(-i * 3) + "}]";
      if (i > 1) arquivo_texto += ", ";
      arquivo_texto.append(registro, 1, registro.size() - 2);
      tabela += linha_esperada(caso.colunas, std::to_string(i), nome, i == caso.registros ? 41 : nome.size(),
                               std::to_string(-i * 3));
    }
    preparar(arquivo_texto + "]");
    Execucao execucao = rodar("1\n");
    EXPECT_EQ(execucao.erros, "");
    // Sem o nome largo, a tabela dos cinco primeiros é estreita.
    const ColunasEsperadas estreitas{4, 6, 7};
    std::string cinco_estreita = cabecalho_esperado(estreitas);
    for (int i = 1; i <= 5; ++i)
      cinco_estreita += linha_esperada(estreitas, std::to_string(i), 'n' + std::to_string(i), 2, std::to_string(-i * 3));
    ASSERT_TRUE(execucao.saida == tela_inicial(caso.total, cinco_estreita) + menu() + tabela + menu_no_fim() + "\n");
  }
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
      "Uso: cofrali [--help | --version | --resumo | --historico | --versoes |\n"
      "               --desfazer | --refazer | --restaurar N | --exportar ARQUIVO |\n"
      "               --importar ARQUIVO | --relatorio ARQUIVO.html |\n"
      "               --listar [--ordem ORDEM] | --buscar TEXTO [--ordem ORDEM]]\n"
      "             [--arquivo CAMINHO]\n"
      "\n"
      "Guarda uma lista de investimentos (um nome e um valor em reais inteiros cada)\n"
      "no arquivo investimentos.json do diretório atual, mostra o total investido e\n"
      "deixa listar, editar, excluir e criar investimentos por um menu numerado.\n"
      "Se o arquivo não existe, a lista começa vazia e ele é criado na primeira\n"
      "mudança.\n"
      "\n"
      "Sem argumentos, abre o menu: digite o número da opção e Enter. Para sair,\n" +
      fim + " numa linha vazia.\n"
      "\n"
      "  -h, --help     mostra esta ajuda e sai\n"
      "  -V, --version  mostra a versão e sai\n"
      "  --arquivo CAMINHO\n"
      "                 usa o arquivo de dados CAMINHO no lugar do investimentos.json\n"
      "                 do diretório atual, com as versões guardadas ao lado dele;\n"
      "                 vale para a opção que vier com ele e para o menu\n"
      "  --resumo       mostra o total e a parte de cada investimento nele, do maior\n"
      "                 para o menor, com uma barra (os 15 maiores; os outros numa\n"
      "                 linha; os negativos à parte)\n"
      "  --historico    mostra o total e o número de investimentos de cada versão\n"
      "                 guardada, da mais velha para a lista de agora\n"
      "  --versoes      lista as versões guardadas da lista, cada uma com o seu\n"
      "                 número e o que a mudança seguinte fez\n"
      "  --desfazer     volta a lista a como estava antes da última mudança; de novo,\n"
      "                 um passo mais para trás\n"
      "  --refazer      anda um passo para a frente depois de --desfazer\n"
      "  --restaurar N  volta a lista à versão N de --versoes\n"
      "  --exportar ARQUIVO\n"
      "                 escreve a lista num CSV para planilhas (id;nome;valor, UTF-8)\n"
      "                 ou, se o nome termina em .xlsx, numa pasta de trabalho do\n"
      "                 Excel; com -, o CSV na saída padrão\n"
      "  --importar ARQUIVO\n"
      "                 acrescenta ao fim da lista cada linha de um CSV de planilha com\n"
      "                 as colunas nome e valor (separadas por ;, , ou TAB), com ids\n"
      "                 novos: todas as linhas ou nenhuma; os valores são reais\n"
      "                 inteiros, como a planilha os escreve (2.000, R$ 2.000,00,\n"
      "                 -R$ 300, (R$ 300))\n"
      "  --listar       mostra todos os investimentos numa tabela, e no fim quantos são\n"
      "                 e o total\n"
      "  --buscar TEXTO\n"
      "                 mostra os investimentos cujo nome contém TEXTO, sem contar\n"
      "                 maiúsculas e acentos (acao acha Ação PETR4), e quantos são e o\n"
      "                 total deles; nenhum achado: status 1\n"
      "  --ordem ORDEM  com --listar ou --buscar: valor (o maior primeiro), nome (a\n"
      "                 ordem alfabética, sem contar maiúsculas e acentos) ou id; sem\n"
      "                 ela, a ordem do arquivo\n"
      "  --relatorio ARQUIVO.html\n"
      "                 escreve uma página (HTML, que abre sem rede e imprime em A4)\n"
      "                 com o total, a parte de cada investimento num gráfico e numa\n"
      "                 tabela, e o total ao longo das versões guardadas; com -, na\n"
      "                 saída padrão\n"
      "\n"
      "Cada mudança guarda a lista que ela substitui como uma versão nova, com um\n"
      "número que não muda. --desfazer seguidos andam para trás, e --refazer para a\n"
      "frente, até onde se estava; outra mudança no meio (o menu, --importar,\n"
      "--restaurar) termina a caminhada, e o próximo --desfazer recomeça da mais\n"
      "nova. Nada se perde: desfazer também guarda a lista que substitui. Ficam as\n"
      "20 versões mais novas, a mais nova de cada um dos últimos 31 dias e a de cada\n"
      "um dos últimos 24 meses, até 64 MiB (ou 10 vezes o arquivo, se ele é maior).\n"
      "\n"
      "Mais em: " + std::string(sob_o_wine() ? "o LEIA-ME.txt que vem com o cofrali.exe" : "man cofrali") + "\n";
  auto recusado = [](const std::string& argumento) {
    return "cofrali: erro: argumento desconhecido: '" + argumento + "'; veja cofrali --help\n";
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
      {{"--help", "--version"}, ajuda, "", 0},  // a ajuda ganha, como nos comandos do GNU
      {{"-V", "-h"}, ajuda, "", 0},
      {{"--version", "--version"}, "cofrali 1.0.0\n", "", 0},
      {{"--", "--version"}, "", recusado("--version"), 2},  // depois de --, nada é opção
      {{"--version", "--"}, "cofrali 1.0.0\n", "", 0},
      {{"--help", "x"}, "", recusado("x"), 2},
      {{"--restaurar"}, "", "cofrali: erro: --restaurar pede o número da versão; veja cofrali --help\n", 2},
      {{"--desfazer", "--versoes"}, "",
       "cofrali: erro: --desfazer e --versoes não vão juntos: uma ação por vez; veja cofrali --help\n", 2},
      {{"--exportar"}, "", "cofrali: erro: --exportar pede o nome do arquivo (ou -); veja cofrali --help\n", 2},
      {{"--importar"}, "", "cofrali: erro: --importar pede o nome do arquivo; veja cofrali --help\n", 2},
      {{"--desfazer", "--help"}, ajuda, "", 0},
      // O valor vem também depois de "=", em toda opção que pede um; as outras não o aceitam.
      {{"--exportar=x", "--help"}, ajuda, "", 0},
      {{"--help", "--importar=x", "--versoes"}, ajuda, "", 0},
      {{"--help=x"}, "", recusado("--help=x"), 2},
      {{"--versoes=1"}, "", recusado("--versoes=1"), 2},
      {{"--exportarx"}, "", recusado("--exportarx"), 2},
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
  // "--" sozinho não pede nada: o menu abre.
  preparar(TRES);
  OpcoesExecucao opcoes;
  opcoes.argumentos = {"--"};
  Execucao execucao = rodar("", opcoes);
  EXPECT_EQ(execucao.saida, tela_inicial("60", TABELA_TRES) + menu_no_fim() + "\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);
}

// A sessão de exemplo do README ("Na primeira vez, num diretório vazio") é a
// que o programa mostra de verdade, no terminal, com a saída de erros no
// meio: o bloco inteiro, byte a byte, sem as cores que o README não tem como
// mostrar, e com o diretório do exemplo no aviso.
TEST_F(Telas, ExemploDoReadmeEOQueOProgramaMostra) {
  const std::optional<std::string> readme = ler_arquivo(std::string(COFRALI_RAIZ) + "/README.md");
  ASSERT_TRUE(readme.has_value());
  size_t frase = readme->find("Na primeira vez, num diretório vazio");
  ASSERT_NE(frase, std::string::npos);
  size_t inicio = readme->find("```\n", frase) + 4;
  const std::string bloco = readme->substr(inicio, readme->find("```", inicio) - inicio);
  OpcoesExecucao opcoes;
  opcoes.ambiente = {"NO_COLOR=1"};
  opcoes.erros_na_saida = true;
  Execucao execucao = rodar("", opcoes);
  std::string tela = execucao.saida;
  const std::string aviso = aviso_sem_arquivo(diretorio);
  const size_t onde = tela.find(aviso);
  ASSERT_NE(onde, std::string::npos) << tela;
  tela.replace(onde, aviso.size(),
               "cofrali: aviso: não há investimentos.json em /home/ana/investimentos: a lista começa vazia, e o "
               "arquivo é criado na primeira mudança\n");
  EXPECT_EQ(tela, bloco);
  EXPECT_EQ(execucao.status, 0);
}

// NO_COLOR com qualquer valor não vazio tira todas as cores (no-color.org),
// do letreiro ao menu e às confirmações; vazio, as cores ficam.
TEST_F(Telas, NoColorTiraTodasAsCores) {
  auto sem_cores = [](std::string texto) {
    for (size_t pos; (pos = texto.find("\x1b[")) != std::string::npos;) texto.erase(pos, texto.find('m', pos) - pos + 1);
    return texto;
  };
  const std::string sessao = sessao_com_tres(CRIAR + em_verde("o {'id': 4, 'nome': 'x', 'valor': 1} acaba de ser criado"));
  for (const std::string valor : {"1", "qualquer coisa", ""}) {
    SCOPED_TRACE(valor);
    preparar(TRES);
    OpcoesExecucao opcoes;
    opcoes.ambiente = {"NO_COLOR=" + valor};
    Execucao execucao = rodar("4\nx\n1\n", opcoes);
    EXPECT_EQ(execucao.saida, valor.empty() ? sessao : sem_cores(sessao));
    EXPECT_EQ(execucao.saida.find('\x1b') == std::string::npos, !valor.empty());
    EXPECT_EQ(execucao.erros, "");
    EXPECT_EQ(execucao.status, 0);
  }
}

// Um número recusado diz as formas aceitas; escrito com separador de milhar,
// como no Brasil, diz que ele não se usa e como digitar o mesmo número. A
// saída padrão é a de sempre: os prompts e o menu de volta.
TEST_F(Telas, NumeroRecusadoDizAsFormasAceitas) {
  const std::string formas =
      " não é um número inteiro: digite só algarismos, com sinal opcional e _ entre eles se quiser (por exemplo "
      "1500, -20 ou 1_500)\n";
  const std::string dinheiro =
      " não é um número inteiro: os valores são em reais inteiros, sem R$, sem centavos e sem separador de milhar";
  const std::string fora = " ficaria fora do intervalo aceito, de -9223372036854775808 a 9223372036854775807\n";
  const std::pair<std::string, std::string> casos[] = {
      {"1.500", "'1.500' não é um número inteiro: não se usa separador de milhar; digite 1500 (ou 1_500)\n"},
      {"1,500", "'1,500' não é um número inteiro: não se usa separador de milhar; digite 1500 (ou 1_500)\n"},
      {" -2.500.000 ", "' -2.500.000 ' não é um número inteiro: não se usa separador de milhar; digite -2500000 (ou "
                       "-2_500_000)\n"},
      {"9.223.372.036.854.775.808", "'9.223.372.036.854.775.808' não é um número inteiro: não se usa separador de "
                                    "milhar, e 9223372036854775808" + fora},
      {"1500,00", "'1500,00'" + dinheiro + "; digite 1500\n"},
      {"1.500,00", "'1.500,00'" + dinheiro + "; digite 1500\n"},
      {"1,500.00", "'1,500.00'" + dinheiro + "; digite 1500\n"},
      {"R$ 1500", "'R$ 1500'" + dinheiro + "; digite 1500\n"},
      {"R$1.500", "'R$1.500'" + dinheiro + "; digite 1500\n"},
      {"-R$ 20", "'-R$ 20'" + dinheiro + "; digite -20\n"},
      {"R$ -20,0", "'R$ -20,0'" + dinheiro + "; digite -20\n"},
      {"0500,00", "'0500,00'" + dinheiro + "; digite 500\n"},  // sem o zero que parece outra coisa
      {"R$ 9.223.372.036.854.775.808,00",
       "'R$ 9.223.372.036.854.775.808,00'" + dinheiro + ", e 9223372036854775808" + fora},
      {"1.5", "'1.5'" + dinheiro + "; digite só os reais\n"},
      {"1500,50", "'1500,50'" + dinheiro + "; digite só os reais\n"},
      {"0.500", "'0.500'" + formas},  // nem milhar nem centavos: nenhum número a sugerir
      {"1500.000", "'1500.000'" + formas},
      {"1.500,000", "'1.500,000'" + formas},
      {"1.500.00", "'1.500.00'" + formas},
      {"R$", "'R$'" + formas},
      {"R$ R$ 1", "'R$ R$ 1'" + formas},
      {"mil", "'mil'" + formas},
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
