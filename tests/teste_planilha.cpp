// A lista numa planilha e de volta: --exportar e --importar, com os bytes do
// CSV e do arquivo de dados conferidos.
#include "programa.h"

#include <filesystem>

namespace {

using Planilha = TesteComDiretorio;

Execucao com_opcoes(const std::string& diretorio, std::vector<std::string> argumentos) {
  OpcoesExecucao opcoes;
  opcoes.argumentos = std::move(argumentos);
  return executar_cofrali(diretorio, "", opcoes);
}

const std::string BOM = "\xEF\xBB\xBF";

// O CSV exportado, byte a byte: a marca de ordem de bytes, ';', CR LF, aspas
// só onde precisa, um apóstrofo na frente do que seria fórmula.
TEST_F(Planilha, ExportarEscreveOCsvQueUmaPlanilhaEmPortuguesEspera) {
  preparar(R"j([{"id": 1, "nome": "a\u00e7\u00e3o; \"boa\"", "valor": 10}, {"id": 7, "nome": "=SOMA(A1)", "valor": -5}, )j"
           R"j({"id": 8, "nome": "linha\nquebrada", "valor": 0}, {"id": 9, "nome": "'+1", "valor": 1}, )j"
           R"j({"id": 10, "nome": "'abc", "valor": 2}, {"id": 11, "nome": "\tx", "valor": 3}])j");
  const std::string csv = BOM +
                          "id;nome;valor\r\n"
                          "1;\"ação; \"\"boa\"\"\";10\r\n"
                          "7;'=SOMA(A1);-5\r\n"
                          "8;\"linha\nquebrada\";0\r\n"
                          "9;''+1;1\r\n"
                          "10;'abc;2\r\n"
                          "11;'\tx;3\r\n";
  Execucao execucao = com_opcoes(diretorio, {"--exportar", "dados.csv"});
  EXPECT_EQ(execucao.saida, "6 investimentos exportados para 'dados.csv'\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(ler_arquivo(diretorio + "/dados.csv"), csv);

  // Com "-", só o CSV, na saída padrão.
  execucao = com_opcoes(diretorio, {"--exportar", "-"});
  EXPECT_EQ(execucao.saida, csv);
  EXPECT_EQ(execucao.status, 0);

  // Um destino que existe é trocado, como o > do shell faria; o arquivo de
  // dados nunca.
  gravar_arquivo(diretorio + "/velho.csv", "outra coisa");
  execucao = com_opcoes(diretorio, {"--exportar", "velho.csv"});
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(ler_arquivo(diretorio + "/velho.csv"), csv);
  const std::optional<std::string> dados = ler_arquivo(arquivo());
  execucao = com_opcoes(diretorio, {"--exportar", "investimentos.json"});
  EXPECT_EQ(execucao.erros, "cofrali: erro: exportando para 'investimentos.json': é o próprio arquivo de dados, "
                            "investimentos.json; escolha outro nome (por exemplo investimentos.csv); ele ficou como "
                            "estava\n");
  EXPECT_EQ(execucao.status, 1);
  EXPECT_EQ(ler_arquivo(arquivo()), dados);
  EXPECT_EQ(listar_diretorio(diretorio),
            (std::vector<std::string>{"dados.csv", "investimentos.json", "velho.csv"}));
}

// Exportar e importar numa lista vazia dá os mesmos investimentos, com ids
// novos a partir de 1: nomes com o que um CSV ou uma planilha estranharia,
// valores nas duas pontas dos 64 bits.
struct CasoIdaEVolta {
  std::string nome_json;  // como o arquivo de dados o escreve
  std::string valor;
};

TEST_F(Planilha, ExportarEImportarDevolveOsMesmosInvestimentos) {
  const CasoIdaEVolta casos[] = {
      {R"(ponto;e v\u00edrgula)", "1"},
      {R"(\"aspas\" e 'ap\u00f3strofo')", "-1"},
      {R"(linha\nquebrada\r\ne CR)", "0"},
      {R"(emoji \ud83d\udcb0 e \u00e7\u00e3)", "9223372036854775807"},
      {"=1+1", "-9223372036854775808"},
      {"+5", "5"},
      {"-5", "-5"},
      {"@soma", "7"},
      {R"(\ttab)", "8"},
      {R"(\rcr)", "9"},
      {"'=j\\u00e1 com ap\\u00f3strofo", "10"},
      {"''", "11"},
      {R"(controle \u0001\u001f\u007f)", "12"},
      {"  espa\\u00e7os em volta  ", "13"},
      {std::string(65536, 'n'), "14"},
  };
  std::string antes = "[", depois = "[";
  int id = 1;
  for (const CasoIdaEVolta& caso : casos) {
    std::string resto = "\"nome\": \"" + caso.nome_json + "\", \"valor\": " + caso.valor + "}";
    if (id > 1) {
      antes += ", ";
      depois += ", ";
    }
    antes += "{\"id\": " + std::to_string(100 + id) + ", " + resto;
    depois += "{\"id\": " + std::to_string(id) + ", " + resto;
    ++id;
  }
  preparar(antes + "]");
  ASSERT_EQ(com_opcoes(diretorio, {"--exportar", "../dados.csv"}).status, 0);
  std::filesystem::remove(arquivo());
  Execucao execucao = com_opcoes(diretorio, {"--importar", "../dados.csv"});
  EXPECT_EQ(execucao.saida, "15 investimentos importados de '../dados.csv'; o total agora é R$83\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(ler_arquivo(arquivo()), depois + "]");
}

// O que as planilhas escrevem: ',' ou ';', com ou sem a marca de ordem de
// bytes, LF ou CR LF, títulos em qualquer ordem, com maiúsculas e acentos, e
// colunas a mais, que ficam de fora (o id também: os ids são novos).
TEST_F(Planilha, ImportarLeOQueAsPlanilhasEscrevem) {
  const std::pair<std::string, std::string> casos[] = {
      {"Nome,Valor\nTesouro,1500\n\"CDB, 110%\",2000\n", "com vírgula e LF"},
      {BOM + "id;nome;valor\r\n9;Tesouro;1500\r\n9;CDB, 110%;2000\r\n\r\n\r\n", "exportado por nós"},
      {"VALOR ; Obs; NÓME\n1500;x;Tesouro\n2000;\"y;z\";\"CDB, 110%\"\n", "outra ordem, maiúsculas e acento"},
      // O que a planilha grava quando se apaga a coluna id: a marca de ordem
      // de bytes fica colada no título nome.
      {BOM + "nome;valor\r\nTesouro;1500\r\nCDB, 110%;2000\r\n", "sem o id, com a marca de ordem de bytes"},
      // Os valores como uma planilha pt-BR os mostra.
      {"id;nome;valor\n1;Tesouro;R$ 1.500,00\n2;CDB, 110%;2.000\n", "R$, milhares e centavos zerados"},
      {"Nome\tValor\nTesouro\tR$ 1.500\n\"CDB, 110%\"\t2000,00\n", "separado por TAB"},
      {"nome,valor\nTesouro,\"R$ 1.500,00\"\n\"CDB, 110%\",\"2.000\"\n", "vírgula, com os valores entre aspas"},
      // Uma linha em branco no meio da planilha sai só com os separadores.
      {"nome;valor;obs\n;;\nTesouro;1500;\n;;\n\"\";\"\";\nCDB, 110%;R$ 2000;x\n;;\n", "linhas só de separadores"},
      {"nome\tvalor\n\t\nTesouro\t1500\nCDB, 110%\t2000\n\t\n", "linhas só de TAB"},
  };
  for (const auto& [csv, descricao] : casos) {
    SCOPED_TRACE(descricao);
    preparar(TRES);
    gravar_arquivo(base + "/planilha.csv", csv);
    Execucao execucao = com_opcoes(diretorio, {"--importar", "../planilha.csv"});
    EXPECT_EQ(execucao.saida, "2 investimentos importados de '../planilha.csv'; o total agora é R$3560\n");
    EXPECT_EQ(execucao.erros, "");
    EXPECT_EQ(execucao.status, 0);
    EXPECT_EQ(ler_arquivo(arquivo()), TRES.substr(0, TRES.size() - 1) +
                                          R"(, {"id": 4, "nome": "Tesouro", "valor": 1500}, )"
                                          R"({"id": 5, "nome": "CDB, 110%", "valor": 2000}])");
  }
}

// Um CSV com um problema não importa nada: a mensagem diz a linha (onde a
// linha da planilha começa) e a coluna, e o arquivo de dados fica como
// estava.
TEST_F(Planilha, CsvRuimNaoImportaNadaEDizALinhaEAColuna) {
  const std::string prefixo = "cofrali: erro: importando '../ruim.csv': ";
  const std::string sufixo = "; nada foi importado\n";
  const std::string aspas = "aspas fora do lugar: um campo com aspas tem de estar todo entre aspas, com cada aspa "
                            "de dentro dobrada, e toda aspa aberta tem de se fechar";
  const std::string latin1 = "o arquivo não está em UTF-8 (a planilha o gravou em Latin-1 ou Windows-1252?): salve a "
                             "planilha como CSV UTF-8";
  const std::pair<std::string, std::string> casos[] = {
      {"nome;valor\na;1\n\n\"aberta;2\nb;3\n", "linha 4: " + aspas},
      {"nome;valor\na;1\nb\"c;2\n", "linha 3: " + aspas},
      {"nome;valor\na;1\nb\n", "linha 3: a linha tem 1 colunas, e os títulos 2"},
      {"nome;valor\na;1\nb;c;2\n", "linha 3: a linha tem 3 colunas, e os títulos 2 (um separador a mais num nome sem "
                                   "aspas?)"},
      {"nome;valor\n\"duas\nlinhas\";1,5\n", "linha 2, coluna valor: '1,5' tem centavos, e os valores são em reais "
                                            "inteiros: arredonde-o na planilha (para 1 ou 2)"},
      {"nome;valor\na;R$ 1.500,50\n", "linha 2, coluna valor: 'R$ 1.500,50' tem centavos, e os valores são em reais "
                                      "inteiros: arredonde-o na planilha (para 1500 ou 1501)"},
      {"nome,valor\na,1,500\n", "linha 2: a linha tem 3 colunas, e os títulos 2 (um separador a mais num nome ou num "
                                 "valor sem aspas?)"},
      {"nome,valor\na,\"1,500\"\n", "linha 2, coluna valor: '1,500' é ambíguo: em pt-BR a vírgula separa os "
                                     "decimais, e isso é 1,5; se são 1500 reais, escreva sem a vírgula ou com o ponto "
                                     "nos milhares"},
      {"nome;valor\n;1\n", "linha 2, coluna nome: o nome está vazio"},
      {"nome;valor\na\xff;1\n", "linha 2: " + latin1},
      {"nome;valor;obs\na;1;Observa\xe7\xe3o\n", "linha 2: " + latin1},
      {"Descri\xe7\xe3o;nome;valor\na;b;1\n", "linha 1: " + latin1},
      {"nome;valor\n" + std::string(65537, 'n') + ";1\n",
       "linha 2, coluna nome: o nome tem 65537 bytes, e o maior aceito tem 65536"},
      {"id;nome\n1;a\n", "linha 1: a linha de títulos não tem a coluna valor (os títulos são a primeira linha, por "
                         "exemplo id;nome;valor)"},
      {"", "o arquivo está vazio: falta a linha de títulos"},
  };
  for (const auto& [csv, motivo] : casos) {
    SCOPED_TRACE(motivo);
    preparar(TRES);
    gravar_arquivo(base + "/ruim.csv", csv);
    Execucao execucao = com_opcoes(diretorio, {"--importar", "../ruim.csv"});
    EXPECT_EQ(execucao.saida, "");
    EXPECT_EQ(execucao.erros, prefixo + motivo + sufixo);
    EXPECT_EQ(execucao.status, 1);
    EXPECT_EQ(ler_arquivo(arquivo()), TRES);
    EXPECT_EQ(versoes_guardadas(diretorio), std::vector<std::string>{});
  }
  Execucao execucao = com_opcoes(diretorio, {"--importar", "../nao-existe.csv"});
  EXPECT_EQ(execucao.erros, "cofrali: erro: importando '../nao-existe.csv': arquivo ou diretório não encontrado" + sufixo);
  EXPECT_EQ(execucao.status, 1);
}

// CR sozinho (as planilhas antigas do Mac), LF e CR LF terminam uma linha
// cada, e as mensagens contam as linhas assim; um CR LF que a leitura aos
// blocos de 64 KiB parte em dois conta uma vez. Cada CSV que importa dá os
// mesmos dois investimentos (valores 1 e 2), com os nomes de `importados`.
struct CasoFimDeLinha {
  std::string descricao;
  std::string csv;
  std::string erro;        // o motivo na mensagem; vazio se o CSV importa
  std::string importados;  // os registros novos no arquivo de dados, se importa
};

TEST_F(Planilha, CrSozinhoLfECrLfTerminamUmaLinhaCadaNaImportacaoENasMensagens) {
  const std::string vazio = "coluna nome: o nome está vazio";
  const std::string x_e_y = R"({"id": 4, "nome": "x", "valor": 1}, {"id": 5, "nome": "y", "valor": 2})";
  // "nome;valor\r\n" e a linha seguinte até o CR, que é o último byte do
  // primeiro bloco; o LF é o primeiro do segundo.
  const std::string antes_da_divisa = std::string(65521, 'n');
  // A aspa somada como char: "\"" + std::string dá um -Wrestrict falso no GCC 12.
  const std::string entre_aspas_na_divisa = '"' + std::string(65522, 'n');
  const CasoFimDeLinha casos[] = {
      {"LF", "nome;valor\nx;1\ny;2\n", "", x_e_y},
      {"LF, com um erro", "nome;valor\nx;1\n\ny;2\n;3\n", "linha 5, " + vazio, ""},
      {"CR LF", "nome;valor\r\nx;1\r\ny;2\r\n", "", x_e_y},
      {"CR LF, com um erro", "nome;valor\r\nx;1\r\n\r\ny;2\r\n;3\r\n", "linha 5, " + vazio, ""},
      {"só CR", "nome;valor\rx;1\ry;2\r", "", x_e_y},
      {"só CR, com a marca de ordem de bytes e sem o último fim", BOM + "nome;valor\rx;1\ry;2", "", x_e_y},
      // O separador é decidido só pela linha de títulos, não pelo que vem
      // depois do CR dela.
      {"só CR, com vírgula e um ';' num nome", "nome,valor\rx;z,1\ry,2\r", "",
       R"({"id": 4, "nome": "x;z", "valor": 1}, {"id": 5, "nome": "y", "valor": 2})"},
      {"só CR, com um erro", "nome;valor\rx;1\r\ry;2\r;3\r", "linha 5, " + vazio, ""},
      {"misturados", "nome;valor\rx;1\r\ny;2\n", "", x_e_y},
      {"misturados, com um erro", "nome;valor\nx;1\r\n\ry;2\r;3\n", "linha 5, " + vazio, ""},
      {"LF e depois CR são duas", "nome;valor\r\nx;1\n\ry;2\r\n\n;3", "linha 6, " + vazio, ""},
      // Dentro de aspas, a quebra é do nome, e a linha da planilha é dita
      // pela linha do arquivo em que ela começa.
      {"quebra dentro de aspas, só CR", "nome;valor\r\"x\rz\";1\ry;2\r", "",
       R"({"id": 4, "nome": "x\rz", "valor": 1}, {"id": 5, "nome": "y", "valor": 2})"},
      {"quebra dentro de aspas, LF, com um erro", "nome;valor\n\"x\nz\";1\n;2\n", "linha 4, " + vazio, ""},
      {"quebras dentro de aspas, misturadas, com um erro", "nome;valor\r\"x\r\nz\";1\r\"a\rb\"\r",
       "linha 4: a linha tem 1 colunas, e os títulos 2", ""},
      {"CR LF partido entre dois blocos", "nome;valor\r\n" + antes_da_divisa + ";1\r\ny;2\r\n", "",
       R"({"id": 4, "nome": ")" + antes_da_divisa + R"(", "valor": 1}, {"id": 5, "nome": "y", "valor": 2})"},
      {"CR LF partido entre dois blocos, com um erro", "nome;valor\r\n" + antes_da_divisa + ";1\r\ny;2\r\n;3\r\n",
       "linha 4, " + vazio, ""},
      {"CR LF partido entre dois blocos dentro de aspas, com um erro",
       "nome;valor\r\n" + entre_aspas_na_divisa + "\r\nz\";1\r\n;2\r\n", "linha 4, " + vazio, ""},
      {"CR LF partido entre dois blocos dentro de aspas",
       "nome;valor\r\n" + entre_aspas_na_divisa + "\r\nz\";1\r\ny;2\r\n", "",
       R"({"id": 4, "nome": ")" + entre_aspas_na_divisa.substr(1) + R"(\r\nz", "valor": 1}, )"
       R"({"id": 5, "nome": "y", "valor": 2})"},
  };
  for (const CasoFimDeLinha& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    preparar(TRES);
    gravar_arquivo(base + "/planilha.csv", caso.csv);
    const std::vector<std::string> versoes = versoes_guardadas(diretorio);  // as das importações anteriores
    Execucao execucao = com_opcoes(diretorio, {"--importar", "../planilha.csv"});
    if (caso.erro.empty()) {
      EXPECT_EQ(execucao.saida, "2 investimentos importados de '../planilha.csv'; o total agora é R$63\n");
      EXPECT_EQ(execucao.erros, "");
      EXPECT_EQ(execucao.status, 0);
      EXPECT_EQ(ler_arquivo(arquivo()), TRES.substr(0, TRES.size() - 1) + ", " + caso.importados + "]");
    } else {
      EXPECT_EQ(execucao.saida, "");
      EXPECT_EQ(execucao.erros, "cofrali: erro: importando '../planilha.csv': " + caso.erro + "; nada foi importado\n");
      EXPECT_EQ(execucao.status, 1);
      EXPECT_EQ(ler_arquivo(arquivo()), TRES);
      EXPECT_EQ(versoes_guardadas(diretorio), versoes);
    }
  }
}

// Os negativos como uma planilha pt-BR os escreve, e os zeros.
TEST_F(Planilha, ImportarLeOsNegativosDeUmaPlanilha) {
  preparar("[]");
  gravar_arquivo(base + "/planilha.csv", "nome;valor\na;-R$ 300\nb;R$ -300\nc;(R$ 300)\nd;(1.500)\ne;-R$ 300,00 \n"
                                         "f;R$ 0,00\ng;-20\n");
  Execucao execucao = com_opcoes(diretorio, {"--importar", "../planilha.csv"});
  EXPECT_EQ(execucao.saida, "7 investimentos importados de '../planilha.csv'; o total agora é R$-2720\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(ler_arquivo(arquivo()), R"([{"id": 1, "nome": "a", "valor": -300}, {"id": 2, "nome": "b", "valor": -300}, )"
                                    R"({"id": 3, "nome": "c", "valor": -300}, {"id": 4, "nome": "d", "valor": -1500}, )"
                                    R"({"id": 5, "nome": "e", "valor": -300}, {"id": 6, "nome": "f", "valor": 0}, )"
                                    R"({"id": 7, "nome": "g", "valor": -20}])");
}

// Toda linha ruim é dita de uma vez, as 20 primeiras uma a uma, e nada é
// importado; depois de um problema que impede ler o resto (aspas, um texto
// que não é UTF-8), a leitura para ali.
TEST_F(Planilha, TodasAsLinhasRuinsSaoDitasDeUmaVez) {
  const std::string centavos = ", coluna valor: '1,50' tem centavos, e os valores são em reais inteiros: arredonde-o "
                               "na planilha (para 1 ou 2)";
  std::string vinte_e_cinco = "nome;valor\n", vinte_e_cinco_ditas = "25 linhas com problemas:";
  for (int linha = 2; linha <= 26; ++linha) {
    vinte_e_cinco += "x;1,50\nbom;1\n";
    if (linha <= 21) vinte_e_cinco_ditas += "\n  linha " + std::to_string(2 * linha - 2) + centavos;
  }
  const std::pair<std::string, std::string> casos[] = {
      {"nome;valor\nbom;1\nx;1,50\n;2\nbom;2\ny;abc\nz;1;2\n",
       "4 linhas com problemas:\n"
       "  linha 3" + centavos + "\n"
       "  linha 4, coluna nome: o nome está vazio\n"
       "  linha 6, coluna valor: 'abc' não é um valor em reais: escreva reais inteiros, como uma planilha os escreve "
       "(2000, 2.000, R$ 2.000,00, -R$ 300 ou (R$ 300))\n"
       "  linha 7: a linha tem 3 colunas, e os títulos 2 (um separador a mais num nome sem aspas?)"},
      {vinte_e_cinco, vinte_e_cinco_ditas + "\n  e mais 5 linhas"},
      {vinte_e_cinco + "x;1,50\n", "26 linhas com problemas:" + vinte_e_cinco_ditas.substr(24) + "\n  e mais 6 linhas"},
      {"nome;valor\nx;1,50\nbom;1\nb\"c;2\nz;1,50\n",
       "2 linhas com problemas (a leitura parou na última):\n"
       "  linha 2" + centavos + "\n"
       "  linha 4: aspas fora do lugar: um campo com aspas tem de estar todo entre aspas, com cada aspa de dentro "
       "dobrada, e toda aspa aberta tem de se fechar"},
      {"nome;valor\nx;1,50\nA\xe7\xe3o;1\nz;1,50\n",
       "2 linhas com problemas (a leitura parou na última):\n"
       "  linha 2" + centavos + "\n"
       "  linha 3: o arquivo não está em UTF-8 (a planilha o gravou em Latin-1 ou Windows-1252?): salve a planilha "
       "como CSV UTF-8"},
  };
  for (const auto& [csv, problemas] : casos) {
    SCOPED_TRACE(problemas.substr(0, 60));
    preparar(TRES);
    gravar_arquivo(base + "/ruim.csv", csv);
    Execucao execucao = com_opcoes(diretorio, {"--importar", "../ruim.csv"});
    EXPECT_EQ(execucao.saida, "");
    EXPECT_EQ(execucao.erros, "cofrali: erro: importando '../ruim.csv': " + problemas + "; nada foi importado\n");
    EXPECT_EQ(execucao.status, 1);
    EXPECT_EQ(ler_arquivo(arquivo()), TRES);
    EXPECT_EQ(versoes_guardadas(diretorio), std::vector<std::string>{});
  }
}

// Importar é uma mudança como as outras: desfazer a tira inteira.
TEST_F(Planilha, ImportarSeDesfazDeUmaVez) {
  preparar(TRES);
  gravar_arquivo(base + "/planilha.csv", "nome,valor\nx,1\ny,2\n");
  ASSERT_EQ(com_opcoes(diretorio, {"--importar", "../planilha.csv"}).status, 0);
  ASSERT_EQ(com_opcoes(diretorio, {"--desfazer"}).status, 0);
  EXPECT_EQ(ler_arquivo(arquivo()), TRES);
}

}  // namespace
