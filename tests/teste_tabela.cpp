// A tabela de texto simples das listagens.
#include "app_tabela.h"
#include "app_texto.h"

#include <cstdint>
#include <limits>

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

// Os números que a listagem escreve sem std::to_string (a conta dos
// algarismos, oito de uma vez, dois por vez) saem como ele os escreveria, em
// cada divisa de tamanho: as potências de dez, o vizinho de cada uma, os
// extremos e os dois lados de 10^8, onde um caminho dá lugar ao outro.
std::vector<int64_t> numeros_de_divisa() {
  std::vector<int64_t> numeros = {0, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                                  std::numeric_limits<int64_t>::min() + 1, 99999999, 100000000, 123456789};
  for (int64_t potencia = 1; potencia <= INT64_MAX / 10; potencia *= 10)
    for (int64_t numero : {potencia - 1, potencia, potencia + 1, potencia * 10 - 1})
      numeros.insert(numeros.end(), {numero, -numero});
  return numeros;
}

TEST(NumerosDaTabela, ContadosEEscritosComoPeloToString) {
  for (int64_t numero : numeros_de_divisa()) {
    SCOPED_TRACE(numero);
    const std::string esperado = std::to_string(numero);
    EXPECT_EQ(contar_caracteres(numero), esperado.size());
    // O colchete somado como char: "[" + std::string dá um -Wrestrict falso no GCC 12.
    std::string escrito = '[' + std::string(esperado.size(), '?') + "]";
    escrever_numero_antes_de(escrito.data() + 1 + esperado.size(), numero, esperado.size());
    EXPECT_EQ(escrito, "[" + esperado + "]");
  }
}

// A linha de um investimento escrita direto, e a escrita aos pedaços, são a
// linha que escrever_linha escreve com as três células: com números de
// todos os tamanhos e nomes que o escape muda ou que são largos no terminal.
TEST(NumerosDaTabela, LinhaDoInvestimentoComoAsTresCelulas) {
  const std::vector<std::string> nomes = {"celular", "", "ação", "中文🚀", "tab\tna linha", "e\u0301"};
  std::vector<Investimento> investimentos;
  std::vector<int64_t> numeros = numeros_de_divisa();
  for (size_t i = 0; i < numeros.size(); ++i)
    investimentos.push_back({numeros[i], nomes[i % nomes.size()], numeros[numeros.size() - 1 - i], {}});
  Tabela tabela = comecar_tabela_de_investimentos();
  std::string rascunho;
  for (const Investimento& investimento : investimentos) medir_investimento(&tabela, investimento, &rascunho);
  for (const Investimento& investimento : investimentos) {
    SCOPED_TRACE(investimento.id);
    const std::string id = std::to_string(investimento.id), valor = std::to_string(investimento.valor);
    size_t largura;
    const std::string nome(escapar_nome_se_preciso(investimento.nome, &rascunho, &largura));
    std::string esperada;
    escrever_linha(tabela, std::vector<Celula>{{id, id.size()}, {nome, largura}, {valor, valor.size()}}, &esperada);
    std::string direta;
    escrever_linha_de_investimento(tabela, investimento, &rascunho, &direta);
    EXPECT_EQ(direta, esperada);
    std::string pedaco, aos_pedacos;
    auto entregar = [&] {
      aos_pedacos += pedaco;
      pedaco.clear();
    };
    escrever_linha_de_investimento_aos_pedacos(tabela, investimento, &pedaco, entregar);
    entregar();
    EXPECT_EQ(aos_pedacos, esperada);
  }
}

}  // namespace

// O dinheiro das telas da linha de comando, escrito à mão: pontos a cada três
// algarismos, o sinal antes do R$, e os extremos das somas de 64 bits.
TEST(NumerosDaTabela, ReaisComoSeEscrevemNoBrasil) {
  const struct {
    __int128 reais;
    const char* esperado;
  } casos[] = {
      {0, "R$ 0"},
      {7, "R$ 7"},
      {999, "R$ 999"},
      {1000, "R$ 1.000"},
      {1500, "R$ 1.500"},
      {-300, "-R$ 300"},
      {-1000, "-R$ 1.000"},
      {123456789, "R$ 123.456.789"},
      {INT64_MAX, "R$ 9.223.372.036.854.775.807"},
      {INT64_MIN, "-R$ 9.223.372.036.854.775.808"},
      {static_cast<__int128>(INT64_MAX) * 3, "R$ 27.670.116.110.564.327.421"},
  };
  for (const auto& caso : casos) EXPECT_EQ(formatar_reais(caso.reais), caso.esperado);
}

// Uma casa, vírgula, a metade arredondada para longe do zero; partes do
// tamanho das somas de 64 bits não transbordam.
TEST(NumerosDaTabela, PorcentagemComUmaCasaEVirgula) {
  const struct {
    __int128 parte, todo;
    const char* esperado;
  } casos[] = {
      {1, 8, "12,5%"},      {0, 5, "0,0%"},        {5, 5, "100,0%"},  {1, 3, "33,3%"},
      {2, 3, "66,7%"},      {1, 2000, "0,1%"},     {1, 2001, "0,0%"},  {-1, 32, "-3,1%"},
      {-1, 3000, "0,0%"},   {1999, 2000, "100,0%"}, {3, 2, "150,0%"},
      {INT64_MAX, static_cast<__int128>(INT64_MAX) * 4, "25,0%"},
      {static_cast<__int128>(INT64_MAX) * 1000000, static_cast<__int128>(INT64_MAX) * 3000000, "33,3%"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.esperado);
    EXPECT_EQ(formatar_porcentagem(caso.parte, caso.todo), caso.esperado);
  }
}
