// Números digitados, a forma de texto dos investimentos, os escapes e os
// erros do sistema em português.
#include "app_sistema.h"
#include "app_sistema_metades.h"
#include "app_tabela.h"
#include "app_texto.h"
#include "nomes_enormes.h"

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

namespace {

struct CasoConversao {
  std::string texto;
  Conversao esperado;
  int64_t valor;
};

TEST(ConverterInteiro, AceitaERecusaComoOUsuarioEspera) {
  const CasoConversao casos[] = {
      {"0", Conversao::ok, 0},
      {"1500", Conversao::ok, 1500},
      {"-5", Conversao::ok, -5},
      {"+7", Conversao::ok, 7},
      {"  7  ", Conversao::ok, 7},
      {"\t+7\r\n", Conversao::ok, 7},
      {"\v\f42", Conversao::ok, 42},
      {"\u00a07\u3000", Conversao::ok, 7},  // espaço sem quebra e espaço ideográfico
      {"\u20037", Conversao::ok, 7},        // EM SPACE, outro separador
      {"007", Conversao::ok, 7},
      {"-0", Conversao::ok, 0},
      {"1_500", Conversao::ok, 1500},
      {"1_2_3", Conversao::ok, 123},
      {"9223372036854775807", Conversao::ok, INT64_MAX},
      {"-9223372036854775808", Conversao::ok, INT64_MIN},
      {"0009223372036854775807", Conversao::ok, INT64_MAX},
      {"9223372036854775808", Conversao::fora_do_intervalo, 0},
      {"-9223372036854775809", Conversao::fora_do_intervalo, 0},
      {"99999999999999999999999999", Conversao::fora_do_intervalo, 0},
      // Em volta de 2^64, onde um acumulador de 64 bits dá a volta e um
      // número enorme pareceria pequeno.
      {"18446744073709551615", Conversao::fora_do_intervalo, 0},
      {"18446744073709551616", Conversao::fora_do_intervalo, 0},
      {"-18446744073709551616", Conversao::fora_do_intervalo, 0},
      {"18446744073709551617", Conversao::fora_do_intervalo, 0},
      {"36893488147419103232", Conversao::fora_do_intervalo, 0},
      {"", Conversao::nao_e_inteiro, 0},
      {"   ", Conversao::nao_e_inteiro, 0},
      {"+", Conversao::nao_e_inteiro, 0},
      {"-", Conversao::nao_e_inteiro, 0},
      {"abc", Conversao::nao_e_inteiro, 0},
      {"1.5", Conversao::nao_e_inteiro, 0},
      {"1,5", Conversao::nao_e_inteiro, 0},
      {"--1", Conversao::nao_e_inteiro, 0},
      {"+-1", Conversao::nao_e_inteiro, 0},
      {"1__0", Conversao::nao_e_inteiro, 0},
      {"_1", Conversao::nao_e_inteiro, 0},
      {"1_", Conversao::nao_e_inteiro, 0},
      {"-_1", Conversao::nao_e_inteiro, 0},
      {"1 2", Conversao::nao_e_inteiro, 0},
      {"1e3", Conversao::nao_e_inteiro, 0},
      {"0x10", Conversao::nao_e_inteiro, 0},
      {"\u0661", Conversao::nao_e_inteiro, 0},  // algarismo arábico-índico: só ASCII vale
      {"\u200b7", Conversao::nao_e_inteiro, 0},  // espaço de largura zero não é separador
      {std::string("7\0", 2), Conversao::nao_e_inteiro, 0},
      {"99999999999999999999x", Conversao::nao_e_inteiro, 0},
  };
  for (const CasoConversao& caso : casos) {
    int64_t valor = 0;
    Conversao resultado = converter_inteiro(caso.texto, &valor);
    EXPECT_EQ(resultado, caso.esperado) << "texto: " << citar_texto(caso.texto);
    if (caso.esperado == Conversao::ok) {
      EXPECT_EQ(valor, caso.valor) << "texto: " << citar_texto(caso.texto);
    }
  }
}

struct CasoTexto {
  std::string nome;
  std::string esperado;
};

// Uma linha digitada enorme, citada numa mensagem, é cortada perto dos 60
// bytes, nunca no meio de um caractere: a mensagem continua UTF-8 válido.
TEST(ResumirDigitado, CortaSoEntreCaracteres) {
  const std::string a58(58, 'a'), a59(59, 'a'), a60(60, 'a');
  const std::pair<std::string, std::string> casos[] = {
      {a60, "'" + a60 + "'"},
      {a60 + "b", "'" + a60 + "'… (61 bytes)"},
      {a59 + "ç", "'" + a59 + "'… (61 bytes)"},        // o corte cairia no segundo byte do ç
      {a58 + "€", "'" + a58 + "'… (61 bytes)"},        // e no terceiro do €
      {a58 + "é" + "b", "'" + a58 + "é'… (61 bytes)"},  // o é inteiro cabe
      {a59 + "😀", "'" + a59 + "'… (63 bytes)"},
  };
  for (const auto& [digitado, esperado] : casos) EXPECT_EQ(resumir_digitado(digitado), esperado);
}

TEST(CitarTexto, EscolheAsAspasEEscapaOQueMexeriaNoTerminal) {
  const CasoTexto casos[] = {
      {"celular", "'celular'"},
      {"", "''"},
      {"   ", "'   '"},
      {"d'água", "\"d'água\""},
      {"diz \"oi\"", "'diz \"oi\"'"},
      {"d'a \"b\"", "'d\\'a \"b\"'"},
      {"C:\\dados", "'C:\\\\dados'"},
      {"a\tb\nc\rd", "'a\\tb\\nc\\rd'"},
      {"\x1b[31mvermelho", "'\\x1b[31mvermelho'"},
      {std::string("\0\a\b\x7f", 4), "'\\x00\\x07\\x08\\x7f'"},
      {"Ação ção ÇÃO", "'Ação ção ÇÃO'"},
      {"🚀 foguete 中文", "'🚀 foguete 中文'"},
      {"a\u00a0b", "'a\\xa0b'"},          // Zs
      {"a\u0085b", "'a\\x85b'"},          // Cc
      {"a\u200bb", "'a\\u200bb'"},        // Cf
      {"a\u2028b\u2029", "'a\\u2028b\\u2029'"},  // Zl, Zp
      {"a\u3000b", "'a\\u3000b'"},        // Zs
      {"\ue000", "'\\ue000'"},            // Co
      {"\uffff", "'\\uffff'"},            // Cn: o último com quatro dígitos
      {"\U000e0001", "'\\U000e0001'"},    // Cf acima de U+FFFF
      {"\U0010ffff", "'\\U0010ffff'"},    // Cn
      {"e\u0301", "'e\u0301'"},           // marca combinante
      {"\xff", "'\\xff'"},                // byte inválido
      {"0123456789abcdef'x\\y", "\"0123456789abcdef'x\\\\y\""},
      {"0123456789abcdeé\"'", "'0123456789abcdeé\"\\''"},
  };
  for (const CasoTexto& caso : casos) EXPECT_EQ(citar_texto(caso.nome), caso.esperado);
}

TEST(EscaparNaoImprimiveis, SoMudaOQueMexeriaNoTerminal) {
  const CasoTexto casos[] = {
      {"Placa de Video", "Placa de Video"},
      {"C:\\dados 'x' \"y\"", "C:\\dados 'x' \"y\""},
      {"\x1b[2J\a\b\r", "\\x1b[2J\\x07\\x08\\r"},
      {"a\tb\n", "a\\tb\\n"},
      {"ção 🚀", "ção 🚀"},
      {"\u00a0\u200e", "\\xa0\\u200e"},
      // Em volta dos blocos de dezesseis bytes em que os caracteres comuns
      // são varridos: um par cortado no fim do bloco, um par que nunca se
      // completa e o escape depois de um bloco inteiro.
      {"0123456789abcdeã\x1b", "0123456789abcdeã\\x1b"},
      {"ããããããããããããããããã\t", "ããããããããããããããããã\\t"},
      {"0123456789abcde\xc3" "A", "0123456789abcde\\xc3A"},
      {"0123456789abcdef\xc3", "0123456789abcdef\\xc3"},
      {"0123456789abcdef\xa3ÿ", "0123456789abcdef\\xa3ÿ"},
  };
  for (const CasoTexto& caso : casos) EXPECT_EQ(escapar_nao_imprimiveis(caso.nome), caso.esperado);
}

// A largura de um nome na tabela é a do texto que ela escreve, escapes
// incluídos, também nos nomes que cruzam os blocos de dezesseis bytes.
TEST(MedirNomeEscapado, ContaAsColunasDoTextoEscrito) {
  const std::pair<std::string, size_t> casos[] = {
      {"", 0},
      {"celular", 7},
      {"0123456789abcdeã中", 18},
      {"ããããããããããããããããã", 17},
      {"0123456789abcdef\t", 18},
      {"a\x1b", 5},
      {"e\u0301", 1},
      {"0123456789abcde\xc3" "A", 20},
      {"🚀", 2},
  };
  std::string rascunho;
  for (const auto& [nome, largura] : casos) {
    EXPECT_EQ(medir_nome_escapado(nome, &rascunho), largura) << nome;
    EXPECT_EQ(medir_largura(escapar_nao_imprimiveis(nome)), largura) << nome;
    size_t largura_escrita = 0;
    EXPECT_EQ(escapar_nome_se_preciso(nome, &rascunho, &largura_escrita), escapar_nao_imprimiveis(nome)) << nome;
    EXPECT_EQ(largura_escrita, largura) << nome;
  }
}

// Um nome enorme escapado aos pedaços sai igual ao escapado de uma vez, com
// a mesma largura, qualquer que seja o caractere na fronteira de um pedaço; e
// sai mesmo aos pedaços, um a cada 64 KiB de nome ou mais.
TEST(EscaparAosPedacos, SaiOMesmoTextoQueDeUmaVez) {
  for (const std::string& nome : nomes_enormes()) {
    SCOPED_TRACE(nome.size());
    for (char aspas : {'\0', '\''}) {
      std::string inteiro;
      size_t largura = acrescentar_escapado(&inteiro, nome, aspas);
      std::string pedaco, juntos;
      size_t pedacos = 0;
      auto entregar = [&] {
        ++pedacos;
        juntos += pedaco;
        pedaco.clear();
      };
      EXPECT_EQ(acrescentar_escapado_aos_pedacos(&pedaco, nome, aspas, entregar), largura);
      juntos += pedaco;
      EXPECT_TRUE(juntos == inteiro);
      EXPECT_GE(pedacos, nome.size() >> 16);
    }
  }
}

TEST(MedirLargura, ContaColunasDoTerminal) {
  EXPECT_EQ(medir_largura(""), 0u);
  EXPECT_EQ(medir_largura("celular"), 7u);
  EXPECT_EQ(medir_largura("ação"), 4u);
  EXPECT_EQ(medir_largura("e\u0301"), 1u);
  EXPECT_EQ(medir_largura("中文"), 4u);
  EXPECT_EQ(medir_largura("🚀x"), 3u);
}

// Cada erro do sistema sai em português; um código do sistema sem par entre
// os do C (um do Windows, que antes virava "erro de entrada e saída") sai com
// o próprio número.
TEST(DescreverErrno, DizOErroVerdadeiro) {
  const std::pair<int, std::string> casos[] = {
      {ENOSPC, "não há espaço livre no disco"},
      {EXDEV, "o arquivo está em outro sistema de arquivos"},
      {EIO, "erro de entrada e saída no disco"},
      {ERRNO_DO_SISTEMA + 1234, "erro do sistema número 1234"},
  };
  for (const auto& [numero, esperado] : casos) EXPECT_EQ(descrever_errno(numero), esperado) << numero;
}

}  // namespace
