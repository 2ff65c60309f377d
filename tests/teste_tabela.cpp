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

// Uma tabela de coluna enorme (o nome de megabytes de um arquivo editado à
// mão) escrita aos pedaços, o cabeçalho e cada linha célula a célula, tem os
// mesmos bytes que escrita de uma vez; e nenhum pedaço de espaços ou de
// traços passa muito de 64 KiB.
TEST(FormatarTabela, ColunaEnormeAosPedacosSaiIgual) {
  const std::string enorme(200000, 'n');
  const std::vector<std::vector<std::string>> linhas = {
      {"1", "a", "5"}, {"-9223372036854775808", enorme, "9223372036854775807"}, {"3", "ação", "-7"}};
  Tabela tabela = comecar_tabela({"id", "nome", "valor"}, {true, false, true});
  for (const auto& linha : linhas)
    medir_linha(&tabela, std::vector<Celula>{{linha[0], linha[0].size()},
                                             {linha[1], medir_largura(linha[1])},
                                             {linha[2], linha[2].size()}});
  std::string de_uma_vez;
  escrever_cabecalho(tabela, &de_uma_vez);
  std::string pedaco, juntos;
  size_t maior = 0;
  auto entregar = [&] {
    maior = std::max(maior, pedaco.size());
    juntos += pedaco;
    pedaco.clear();
  };
  escrever_titulos(tabela, &pedaco, entregar);
  escrever_tracos(tabela, &pedaco, entregar);
  for (const auto& linha : linhas) {
    std::vector<Celula> celulas{
        {linha[0], linha[0].size()}, {linha[1], medir_largura(linha[1])}, {linha[2], linha[2].size()}};
    escrever_linha(tabela, celulas, &de_uma_vez);
    for (size_t coluna = 0; coluna < celulas.size(); ++coluna) {
      comecar_celula(tabela, coluna, celulas[coluna].largura, &pedaco, entregar);
      // O texto da célula vai por fora, como o nome escapado aos pedaços.
      juntos += pedaco + std::string(celulas[coluna].texto);
      pedaco.clear();
      terminar_celula(tabela, coluna, celulas[coluna].largura, &pedaco, entregar);
    }
  }
  juntos += pedaco;
  EXPECT_TRUE(juntos == de_uma_vez);
  EXPECT_EQ(de_uma_vez.substr(0, 22), "                  id  ");
  EXPECT_LE(maior, size_t{1 << 16} + 32);
}

}  // namespace
