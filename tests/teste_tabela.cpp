// A tabela de texto simples das listagens.
#include "app_tabela.h"
#include "app_texto.h"

#include <gtest/gtest.h>

namespace {

// A tabela de investimentos montada pelas funções da tabela: medida linha a
// linha numa passada e escrita na seguinte, como a listagem faz.
std::string montar(const std::vector<std::vector<std::string>>& linhas) {
  Tabela tabela = comecar_tabela({"id", "nome", "valor"}, {true, false, true});
  auto celulas = [](const std::vector<std::string>& linha) {
    std::vector<Celula> medidas;
    for (const std::string& texto : linha) medidas.push_back({texto, medir_largura(texto)});
    return medidas;
  };
  for (const auto& linha : linhas) medir_linha(&tabela, celulas(linha));
  std::string saida;
  escrever_cabecalho(tabela, &saida);
  for (const auto& linha : linhas) escrever_linha(tabela, celulas(linha), &saida);
  return saida;
}

TEST(FormatarTabela, EstiloSimplesComColunasAlinhadas) {
  EXPECT_EQ(montar({{"1", "celular", "1500"},
                    {"2", "geladeira", "1300"},
                    {"3", "notebook", "3500"},
                    {"4", "IPhone", "7000"},
                    {"5", "Placa de Video", "1200"}}),
            "  id  nome              valor\n"
            "----  --------------  -------\n"
            "   1  celular            1500\n"
            "   2  geladeira          1300\n"
            "   3  notebook           3500\n"
            "   4  IPhone             7000\n"
            "   5  Placa de Video     1200\n");
}

TEST(FormatarTabela, SemLinhasSoOsTitulos) {
  EXPECT_EQ(montar({}),
            "  id  nome      valor\n"
            "----  ------  -------\n");
}

TEST(FormatarTabela, LarguraDeTerminalENaoDeBytes) {
  EXPECT_EQ(montar({{"-9223372036854775808", "ação", "-5"}, {"7", "中文🚀", "0"}, {"8", "e\u0301", "12345678"}}),
            "                  id  nome       valor\n"
            "--------------------  ------  --------\n"
            "-9223372036854775808  ação          -5\n"
            "                   7  中文🚀         0\n"
            "                   8  e\u0301       12345678\n");
}

}  // namespace
