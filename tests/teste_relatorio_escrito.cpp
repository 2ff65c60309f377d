// --relatorio como o usuário o roda: a página no arquivo e na saída padrão,
// a data da lista (a da modificação do arquivo de dados), as recusas, e sob
// o Wine a mesma página, byte a byte, que o programa do Linux escreve. O que
// o navegador faz dela está em teste_relatorio.sh.
#include "programa.h"

#include <filesystem>

#include <sys/time.h>

namespace {

using RelatorioEscrito = TesteComDiretorio;

constexpr time_t PRIMEIRO_DE_JANEIRO = 1798761600;  // 01/01/2027 00:00:00 em UTC

Execucao com_opcoes(const std::string& diretorio, std::vector<std::string> argumentos,
                    const std::string& fuso = "TZ=UTC") {
  OpcoesExecucao opcoes;
  opcoes.argumentos = std::move(argumentos);
  opcoes.ambiente = {fuso};
  return executar_cofrali(diretorio, "", opcoes);
}

void mudar_data(const std::string& caminho, time_t segundos) {
  const timeval tempos[2] = {{segundos, 0}, {segundos, 0}};
  exigir(utimes(caminho.c_str(), tempos) == 0, "mudar a data de " + caminho);
}

bool contem(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }

}  // namespace

TEST_F(RelatorioEscrito, NoArquivoENaSaidaPadraoAMesmaPaginaComADataDaLista) {
  preparar(TRES);
  mudar_data(arquivo(), PRIMEIRO_DE_JANEIRO);
  Execucao execucao = com_opcoes(diretorio, {"--relatorio", "r.html"});
  EXPECT_EQ(execucao.saida, "relatório de 3 investimentos escrito em 'r.html'\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);
  const std::string pagina = ler_arquivo(diretorio + "/r.html").value_or("");
  EXPECT_TRUE(pagina.starts_with("<!DOCTYPE html>\n<html lang=\"pt-BR\">\n")) << pagina.substr(0, 100);
  for (const char* parte : {"<title>Onde o dinheiro está: a lista de 01/01/2027 00:00:00</title>",
                            "<p class=\"total\">Total: R$ 60</p>",
                            "<tr><td class=\"n\">3</td><td class=\"nome\">c</td><td class=\"n\">R$ 30</td>"
                            "<td class=\"n\">50,0%</td></tr>\n<tr><td class=\"n\">2</td><td class=\"nome\">b</td>"
                            "<td class=\"n\">R$ 20</td><td class=\"n\">33,3%</td></tr>\n<tr><td class=\"n\">1</td>"
                            "<td class=\"nome\">a</td><td class=\"n\">R$ 10</td><td class=\"n\">16,7%</td></tr>\n"})
    EXPECT_TRUE(contem(pagina, parte)) << parte;

  // Com "-", só a página, na saída padrão; e outro fuso, outra hora.
  execucao = com_opcoes(diretorio, {"--relatorio", "-"});
  EXPECT_EQ(execucao.saida, pagina);
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);
  execucao = com_opcoes(diretorio, {"--relatorio=-"}, "TZ=BRT3");
  EXPECT_TRUE(contem(execucao.saida, "<title>Onde o dinheiro está: a lista de 31/12/2026 21:00:00</title>"));

  // Um destino que existe é trocado, como na exportação; nada mais muda.
  gravar_arquivo(diretorio + "/velho.html", "outra coisa");
  execucao = com_opcoes(diretorio, {"--relatorio", "velho.html"});
  EXPECT_EQ(execucao.saida, "relatório de 3 investimentos escrito em 'velho.html'\n");
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(ler_arquivo(diretorio + "/velho.html"), pagina);
  EXPECT_EQ(ler_arquivo(arquivo()), TRES);
  EXPECT_EQ(listar_diretorio(diretorio), (std::vector<std::string>{"investimentos.json", "r.html", "velho.html"}));
}

// Sem o arquivo de dados, a lista vazia, e o arquivo de dados continua sem
// existir.
TEST_F(RelatorioEscrito, SemArquivoDeDadosAListaVazia) {
  Execucao execucao = com_opcoes(diretorio, {"--relatorio", "r.html"});
  EXPECT_EQ(execucao.saida, "relatório de 0 investimentos escrito em 'r.html'\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);
  EXPECT_TRUE(contem(ler_arquivo(diretorio + "/r.html").value_or(""),
                     "<p class=\"total\">Total: R$ 0</p>\n<p>0 investimentos.</p>\n</section>\n"
                     "<p>A lista está vazia: nenhum investimento.</p>\n"));
  EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"r.html"});
}

// Cada recusa diz por quê, e nada é escrito: nem o destino, nem o arquivo de
// dados muda.
TEST_F(RelatorioEscrito, RecusasNaoEscrevemNada) {
  const std::string prefixo = "cofrali: erro: escrevendo o relatório em ";
  const struct {
    std::string lista;
    std::vector<std::string> argumentos;
    std::string erros;
    int status;
  } casos[] = {
      {TRES, {"--relatorio", "investimentos.json"},
       prefixo + "'investimentos.json': é o próprio arquivo de dados, investimentos.json; escolha outro nome (por "
                 "exemplo relatorio.html); ele ficou como estava\n",
       1},
      {TRES, {"--relatorio", "sub"}, prefixo + "'sub': é um diretório, não um arquivo; ele ficou como estava\n", 1},
      {TRES, {"--relatorio", ".investimentos.json.versoes"},
       prefixo + "'.investimentos.json.versoes': é o nome do diretório das versões guardadas de investimentos.json, "
                 "em que só o programa escreve; escolha outro nome (por exemplo relatorio.html); ele ficou como "
                 "estava\n",
       1},
      {"[{", {"--relatorio", "r.html"},
       prefixo + "'r.html': lendo 'investimentos.json': JSON malformado: uma lista ou um objeto não se fecha (o "
                 "arquivo acaba antes da hora, ou há colchetes, chaves ou conteúdo a mais); nada foi escrito\n",
       1},
      {"[{", {"--relatorio", "-"},
       "cofrali: erro: escrevendo o relatório na saída padrão: lendo 'investimentos.json': JSON malformado: uma "
       "lista ou um objeto não se fecha (o arquivo acaba antes da hora, ou há colchetes, chaves ou conteúdo a mais); "
       "nada foi escrito\n",
       1},
      {TRES, {"--relatorio"}, "cofrali: erro: --relatorio pede o nome do arquivo (ou -); veja cofrali --help\n", 2},
      {TRES, {"--relatorio", "r.html", "--exportar", "-"},
       "cofrali: erro: --relatorio e --exportar não vão juntos: uma ação por vez; veja cofrali --help\n",
       2},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.argumentos.back());
    preparar(caso.lista);
    std::filesystem::create_directories(diretorio + "/sub");
    Execucao execucao = com_opcoes(diretorio, caso.argumentos);
    EXPECT_EQ(execucao.saida, "");
    EXPECT_EQ(execucao.erros, caso.erros);
    EXPECT_EQ(execucao.status, caso.status);
    EXPECT_EQ(ler_arquivo(arquivo()), caso.lista);
    EXPECT_EQ(listar_diretorio(diretorio), (std::vector<std::string>{"investimentos.json", "sub"}));
  }
}

// O cofrali.exe sob o Wine escreve a mesma página que o do Linux, byte a
// byte: a mesma lista, com uma versão guardada, a mesma data de modificação
// e o mesmo fuso (fora de UTC, para a hora local contar).
TEST_F(RelatorioEscrito, SobOWineAMesmaPaginaQueNoLinux) {
  if (!sob_o_wine()) GTEST_SKIP() << "compara o cofrali.exe com o cofrali do Linux: só faz sentido sob o Wine";
  preparar(R"([{"id": 1, "nome": "A\u00e7\u00e3o PETR4 \ud83d\udcc8", "valor": 9223372036854775807}, )"
           R"({"id": 2, "nome": "<b>&amp;</b> \"x\" '\u682a'", "valor": 1}, {"id": 3, "nome": "d\u00edvida", "valor": -300}])");
  mudar_data(arquivo(), PRIMEIRO_DE_JANEIRO - 86400);
  ASSERT_EQ(rodar("4\nnovo\n7\n").status, 0);  // guarda a versão de antes, com a data dela
  mudar_data(arquivo(), PRIMEIRO_DE_JANEIRO);
  Execucao execucao = com_opcoes(diretorio, {"--relatorio", "wine.html"}, "TZ=BRT3");
  ASSERT_EQ(execucao.status, 0) << execucao.erros;
  saida_do_comando("cd '" + diretorio + "' && TZ=BRT3 '" COFRALI_EXECUTAVEL "' --relatorio linux.html < /dev/null");
  const std::optional<std::string> linux = ler_arquivo(diretorio + "/linux.html");
  ASSERT_TRUE(linux.has_value());
  EXPECT_TRUE(contem(*linux, "a lista de 31/12/2026 21:00:00"));
  EXPECT_TRUE(contem(*linux, "+R$ 7 desde 30/12/2026 21:00:00 ("));
  EXPECT_EQ(ler_arquivo(diretorio + "/wine.html"), linux);
}
