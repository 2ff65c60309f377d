// O valor de uma célula de planilha pt-BR: cada forma que uma planilha
// escreve, e o motivo exato de cada recusa.
#include "app_valor_da_planilha.h"

#include <gtest/gtest.h>

namespace {

struct CasoAceito {
  std::string celula;
  int64_t valor;
};

TEST(ValorDaPlanilha, AceitaOsReaisInteirosComoUmaPlanilhaPtBrEscreve) {
  const CasoAceito casos[] = {
      {"2000", 2000},
      {"-20", -20},
      {"+7", 7},
      {"1_500", 1500},  // o que o prompt aceita
      {" 15 ", 15},
      {"2.000", 2000},
      {"1.234.567", 1234567},
      {"R$ 2.000", 2000},
      {"R$2.000", 2000},
      {"R$ 2000", 2000},
      {"R$ 2.000,00", 2000},
      {"R$\u00a02.000,00", 2000},  // o espaço inseparável do Excel
      {"2000,00", 2000},
      {"2000,0", 2000},
      {"2.000,00", 2000},
      {"1.000,000", 1000},  // não é ambíguo: o ponto já diz que a vírgula é a dos decimais
      {"0,00", 0},
      {"-R$ 300", -300},
      {"-R$ 300,00", -300},
      {"-R$ 300,00 ", -300},  // o formato contábil do Calc deixa um espaço no fim
      {"- R$ 300", -300},
      {"R$ -300", -300},
      {"R$-300", -300},
      {"(R$ 300)", -300},
      {"(R$ 1.500,00)", -1500},
      {"(300)", -300},
      {"( R$ 300 )", -300},
      {"-R$ 0", 0},
      {"R$ 9.223.372.036.854.775.807", INT64_MAX},
      {"-R$ 9.223.372.036.854.775.808", INT64_MIN},
      {"(R$ 9.223.372.036.854.775.808)", INT64_MIN},
      {"9.007.199.254.740.993", 9007199254740993},
  };
  for (const CasoAceito& caso : casos) {
    SCOPED_TRACE(caso.celula);
    int64_t valor = -1;
    std::string motivo;
    EXPECT_TRUE(converter_valor_da_planilha(caso.celula, &valor, &motivo)) << motivo;
    EXPECT_EQ(valor, caso.valor);
    EXPECT_EQ(motivo, "");
  }
}

struct CasoRecusado {
  std::string celula;
  std::string motivo;
};

TEST(ValorDaPlanilha, RecusaCentavosAmbiguosEOQueNaoEValorDizendoPorque) {
  const std::string nao_e_valor = " não é um valor em reais: escreva reais inteiros, como uma planilha os escreve "
                                  "(2000, 2.000, R$ 2.000,00, -R$ 300 ou (R$ 300))";
  const std::string separadores = " não tem os separadores de uma planilha em português: o ponto separa os milhares "
                                  "(2.000) e a vírgula os centavos (2.000,00)";
  const std::string fora = " está fora do intervalo aceito, de -9223372036854775808 a 9223372036854775807";
  const CasoRecusado casos[] = {
      {"", "o valor está vazio"},
      {"   ", "o valor está vazio"},
      {"1500,50", "'1500,50' tem centavos, e os valores são em reais inteiros: arredonde-o na planilha (para 1500 ou "
                  "1501)"},
      {"R$ 1.500,50", "'R$ 1.500,50' tem centavos, e os valores são em reais inteiros: arredonde-o na planilha (para "
                      "1500 ou 1501)"},
      {"1,5", "'1,5' tem centavos, e os valores são em reais inteiros: arredonde-o na planilha (para 1 ou 2)"},
      {"-R$ 0,01", "'-R$ 0,01' tem centavos, e os valores são em reais inteiros: arredonde-o na planilha (para 0 ou -1)"},
      {"(R$ 2,50)", "'(R$ 2,50)' tem centavos, e os valores são em reais inteiros: arredonde-o na planilha (para -2 ou "
                    "-3)"},
      // Sem a dica quando um dos vizinhos não cabe em 64 bits.
      {"9223372036854775807,5", "'9223372036854775807,5' tem centavos, e os valores são em reais inteiros: "
                                "arredonde-o na planilha"},
      {"1,500", "'1,500' é ambíguo: em pt-BR a vírgula separa os decimais, e isso é 1,5; se são 1500 reais, escreva "
                "sem a vírgula ou com o ponto nos milhares"},
      {"2,000", "'2,000' é ambíguo: em pt-BR a vírgula separa os decimais, e isso é 2; se são 2000 reais, escreva sem "
                "a vírgula ou com o ponto nos milhares"},
      {"-R$ 12,345", "'-R$ 12,345' é ambíguo: em pt-BR a vírgula separa os decimais, e isso é -12,345; se são -12345 "
                     "reais, escreva sem a vírgula ou com o ponto nos milhares"},
      {"1,500.00", "'1,500.00'" + separadores},
      {"1,500,000", "'1,500,000'" + separadores},
      {"1500.50", "'1500.50'" + separadores},
      {"2.00", "'2.00'" + separadores},
      {"02.000", "'02.000'" + separadores},
      {"2000,", "'2000,'" + separadores},
      {",5", "',5'" + separadores},
      {"9,00719925474099E+015", "'9,00719925474099E+015' está em notação científica, e a planilha pode tê-lo "
                                "arredondado: formate a coluna valor como número sem casas decimais e grave o CSV de "
                                "novo"},
      {"1E10", "'1E10' está em notação científica, e a planilha pode tê-lo arredondado: formate a coluna valor como "
               "número sem casas decimais e grave o CSV de novo"},
      {"abc", "'abc'" + nao_e_valor},
      {"R$", "'R$'" + nao_e_valor},
      {"R$ -", "'R$ -'" + nao_e_valor},
      {"--300", "'--300'" + nao_e_valor},
      {"-R$ -300", "'-R$ -300'" + nao_e_valor},
      {"(-300)", "'(-300)'" + nao_e_valor},
      {"US$ 300", "'US$ 300'" + nao_e_valor},
      {"2 000", "'2 000'" + nao_e_valor},
      {"300-", "'300-'" + nao_e_valor},
      {"9223372036854775808", "'9223372036854775808'" + fora},
      {"R$ 9.223.372.036.854.775.808", "'R$ 9.223.372.036.854.775.808'" + fora},
      {"-R$ 9.223.372.036.854.775.809,00", "'-R$ 9.223.372.036.854.775.809,00'" + fora},
  };
  for (const CasoRecusado& caso : casos) {
    SCOPED_TRACE(caso.celula);
    int64_t valor = 42;
    std::string motivo;
    EXPECT_FALSE(converter_valor_da_planilha(caso.celula, &valor, &motivo));
    EXPECT_EQ(motivo, caso.motivo);
  }
}

}  // namespace
