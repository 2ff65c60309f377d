// Números digitados, a forma de texto dos investimentos, os escapes e os
// erros do sistema em português.
#include "app_sistema.h"
#include "app_sistema_metades.h"
#include "app_tabela.h"
#include "app_texto.h"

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

TEST(FormatarInvestimento, SegueAFormaDeTextoDasMensagens) {
  const CasoTexto casos[] = {
      {"celular", "{'id': 1, 'nome': 'celular', 'valor': 1500}"},
      {"", "{'id': 1, 'nome': '', 'valor': 1500}"},
      {"   ", "{'id': 1, 'nome': '   ', 'valor': 1500}"},
      {"d'água", "{'id': 1, 'nome': \"d'água\", 'valor': 1500}"},
      {"diz \"oi\"", "{'id': 1, 'nome': 'diz \"oi\"', 'valor': 1500}"},
      {"d'a \"b\"", "{'id': 1, 'nome': 'd\\'a \"b\"', 'valor': 1500}"},
      {"C:\\dados", "{'id': 1, 'nome': 'C:\\\\dados', 'valor': 1500}"},
      {"a\tb\nc\rd", "{'id': 1, 'nome': 'a\\tb\\nc\\rd', 'valor': 1500}"},
      {"\x1b[31mvermelho", "{'id': 1, 'nome': '\\x1b[31mvermelho', 'valor': 1500}"},
      {std::string("\0\a\b\x7f", 4), "{'id': 1, 'nome': '\\x00\\x07\\x08\\x7f', 'valor': 1500}"},
      {"Ação ção ÇÃO", "{'id': 1, 'nome': 'Ação ção ÇÃO', 'valor': 1500}"},
      {"🚀 foguete 中文", "{'id': 1, 'nome': '🚀 foguete 中文', 'valor': 1500}"},
      {"a\u00a0b", "{'id': 1, 'nome': 'a\\xa0b', 'valor': 1500}"},          // Zs
      {"a\u0085b", "{'id': 1, 'nome': 'a\\x85b', 'valor': 1500}"},          // Cc
      {"a\u200bb", "{'id': 1, 'nome': 'a\\u200bb', 'valor': 1500}"},        // Cf
      {"a\u2028b\u2029", "{'id': 1, 'nome': 'a\\u2028b\\u2029', 'valor': 1500}"},  // Zl, Zp
      {"a\u3000b", "{'id': 1, 'nome': 'a\\u3000b', 'valor': 1500}"},        // Zs
      {"\ue000", "{'id': 1, 'nome': '\\ue000', 'valor': 1500}"},            // Co
      {"\uffff", "{'id': 1, 'nome': '\\uffff', 'valor': 1500}"},            // Cn: o último com quatro dígitos
      {"\U000e0001", "{'id': 1, 'nome': '\\U000e0001', 'valor': 1500}"},    // Cf acima de U+FFFF
      {"\U0010ffff", "{'id': 1, 'nome': '\\U0010ffff', 'valor': 1500}"},    // Cn
      {"e\u0301", "{'id': 1, 'nome': 'e\u0301', 'valor': 1500}"},           // marca combinante
      {"\xff", "{'id': 1, 'nome': '\\xff', 'valor': 1500}"},                // byte inválido
      {"0123456789abcdef'x\\y", "{'id': 1, 'nome': \"0123456789abcdef'x\\\\y\", 'valor': 1500}"},
      {"0123456789abcdeé\"'", "{'id': 1, 'nome': '0123456789abcdeé\"\\'', 'valor': 1500}"},
  };
  for (const CasoTexto& caso : casos) {
    Investimento investimento{1, caso.nome, 1500, {}};
    EXPECT_EQ(formatar_investimento(investimento), caso.esperado);
  }
}

TEST(FormatarInvestimento, MostraNumerosNegativosEExtremos) {
  EXPECT_EQ(formatar_investimento({-3, "x", -5, {}}), "{'id': -3, 'nome': 'x', 'valor': -5}");
  EXPECT_EQ(formatar_investimento({INT64_MAX, "x", INT64_MIN, {}}),
            "{'id': 9223372036854775807, 'nome': 'x', 'valor': -9223372036854775808}");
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
