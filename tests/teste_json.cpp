// O arquivo de dados: a escrita canônica, byte a byte, a leitura de qualquer
// JSON válido, com a recusa explicada de tudo o que não serve, e o leitor
// rápido da forma canônica, que tem de concordar com o geral.
#include "app_arquivo.h"
#include "app_json.h"
#include "app_texto.h"
#include "arquivos_ruins.h"
#include "chaves_de_teste.h"
#include "nomes_enormes.h"
#include "semente.h"

#include <filesystem>
#include <fstream>

#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

namespace {

std::vector<Investimento> decodificar_ou_falhar(std::string_view conteudo) {
  std::vector<Investimento> lista;
  std::string erro;
  EXPECT_TRUE(decodificar_investimentos(conteudo, &lista, &erro)) << conteudo << "\n" << erro;
  return lista;
}

struct CasoEscrita {
  std::string nome;
  std::string json;
};

TEST(CodificarInvestimentos, EscapaNomesComoOFormatoFixa) {
  const CasoEscrita casos[] = {
      {"celular", R"("celular")"},
      {"", R"("")"},
      {"diz \"oi\"", R"("diz \"oi\"")"},
      {"C:\\dados/x", R"("C:\\dados/x")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1b\x1f\x7f", 5), R"("\u0000\u0001\u001b\u001f\u007f")"},
      {"ação", R"("a\u00e7\u00e3o")"},
      {"Ç\u00a0€", R"("\u00c7\u00a0\u20ac")"},
      {"\uffff", R"("\uffff")"},
      {"🚀", R"("\ud83d\ude80")"},
      {"\U00010000\U0010ffff", R"("\ud800\udc00\udbff\udfff")"},
      {" ~", R"(" ~")"},
  };
  for (const CasoEscrita& caso : casos) {
    std::string esperado = "[{\"id\": 1, \"nome\": " + caso.json + ", \"valor\": 2}]";
    EXPECT_EQ(codificar_investimentos({{1, caso.nome, 2, {}}}), esperado);
    // E o leitor devolve o nome exatamente como era.
    auto lista = decodificar_ou_falhar(esperado);
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0].nome, caso.nome);
  }
}

// Um registro de nome enorme escrito aos pedaços (como a gravação o leva ao
// temporário, esvaziando o texto a cada um) tem os mesmos bytes que escrito
// de uma vez.
TEST(CodificarInvestimentos, NomeEnormeAosPedacosSaiIgual) {
  for (const std::string& nome : nomes_enormes()) {
    SCOPED_TRACE(nome.size());
    const Investimento investimento{-7, nome, INT64_MAX, {{"extra", "[1]"}}};
    ListaEscrita inteira, aos_pedacos;
    acrescentar_investimento_json(&inteira, {1, "a", 2, {}});
    acrescentar_investimento_json(&inteira, investimento);
    std::string juntos;
    size_t pedacos = 0;
    auto entregar = [&] {
      ++pedacos;
      juntos += aos_pedacos.texto;
      aos_pedacos.texto.clear();
    };
    acrescentar_investimento_json(&aos_pedacos, {1, "a", 2, {}}, entregar);
    acrescentar_investimento_json(&aos_pedacos, investimento, entregar);
    juntos += aos_pedacos.texto;
    EXPECT_TRUE(juntos == inteira.texto);
    EXPECT_GE(pedacos, nome.size() >> 16);
  }
}

TEST(CodificarInvestimentos, ListaVaziaENumerosExtremos) {
  EXPECT_EQ(codificar_investimentos({}), "[]");
  EXPECT_EQ(codificar_investimentos({{INT64_MIN, "a", INT64_MAX, {}}, {0, "b", -1, {}}}),
            R"([{"id": -9223372036854775808, "nome": "a", "valor": 9223372036854775807}, )"
            R"({"id": 0, "nome": "b", "valor": -1}])");
}

TEST(CodificarInvestimentos, ConjuntoDeExemplo) {
  auto lista = decodificar_ou_falhar(SEMENTE);
  ASSERT_EQ(lista.size(), 6u);
  EXPECT_EQ(lista[4].nome, "Placa de Video");
  EXPECT_EQ(lista[5].valor, 4999);
  EXPECT_EQ(codificar_investimentos(lista), SEMENTE);
}

// criar_investimentos_inciais grava exatamente os seis de exemplo, por cima
// do que houver no caminho dado (até do que não é uma lista).
TEST(CriarInvestimentosIniciais, GravaOConjuntoDeExemplo) {
  char modelo[] = "/tmp/cofrali-semente-XXXXXX";
  ASSERT_NE(mkdtemp(modelo), nullptr);
  const std::string caminho = std::string(modelo) + "/dados.json";
  std::ofstream(caminho) << "não é JSON";
  std::string erro;
  bool gravou = criar_investimentos_inciais(caminho, &erro);
  std::ifstream arquivo(caminho, std::ios::binary);
  std::string conteudo((std::istreambuf_iterator<char>(arquivo)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(modelo);
  EXPECT_TRUE(gravou) << erro;
  EXPECT_EQ(conteudo, SEMENTE);
}

struct CasoLeitura {
  std::string descricao;
  std::string entrada;
  std::string canonico;  // o que a gravação escreve depois de ler a entrada
};

TEST(DecodificarInvestimentos, AceitaQualquerJsonValido) {
  const CasoLeitura casos[] = {
      {"vazio", "[]", "[]"},
      {"vazio com espaços", " \n\t[ \r\n ] \n", "[]"},
      {"indentado", "[\n  {\n    \"id\": 1,\n    \"nome\": \"a\",\n    \"valor\": 2\n  }\n]\n",
       R"([{"id": 1, "nome": "a", "valor": 2}])"},
      {"outra ordem", R"([{"valor":2,"nome":"a","id":1}])", R"([{"id": 1, "nome": "a", "valor": 2}])"},
      {"escapes", R"([{"id":1,"nome":"\u00E7\/\"\\\b\f\n\r\t\ud83d\ude80","valor":2}])",
       R"([{"id": 1, "nome": "\u00e7/\"\\\b\f\n\r\t\ud83d\ude80", "valor": 2}])"},
      {"UTF-8 cru", "[{\"id\":1,\"nome\":\"ação 🚀\",\"valor\":2}]",
       R"([{"id": 1, "nome": "a\u00e7\u00e3o \ud83d\ude80", "valor": 2}])"},
      {"marca BOM", "\xef\xbb\xbf[{\"id\":1,\"nome\":\"a\",\"valor\":2}]",
       R"([{"id": 1, "nome": "a", "valor": 2}])"},
      {"menos zero", R"([{"id":-0,"nome":"a","valor":-0}])", R"([{"id": 0, "nome": "a", "valor": 0}])"},
      {"limites de 64 bits", R"([{"id":-9223372036854775808,"nome":"a","valor":9223372036854775807}])",
       R"([{"id": -9223372036854775808, "nome": "a", "valor": 9223372036854775807}])"},
      {"membros extras", R"([{"obs":"x","id":1,"tags":[1, 2.50,{"a" : null}],"nome":"a","valor":2,"ok":true}])",
       R"([{"id": 1, "nome": "a", "valor": 2, "obs": "x", "tags": [1, 2.50, {"a": null}], "ok": true}])"},
      {"número extra como escrito", R"([{"id":1,"nome":"a","valor":2,"n":-1.5E+300,"g":123456789012345678901234567890}])",
       R"([{"id": 1, "nome": "a", "valor": 2, "n": -1.5E+300, "g": 123456789012345678901234567890}])"},
      {"extra com escapes e vazios", R"([{"id":1,"nome":"a","valor":2,"ç\u00e3":{"":[],"x":{}},"f":false}])",
       R"([{"id": 1, "nome": "a", "valor": 2, "\u00e7\u00e3": {"": [], "x": {}}, "f": false}])"},
      {"id repetido no objeto: vale o último", R"([{"id":1,"nome":"a","valor":2,"id":3}])",
       R"([{"id": 3, "nome": "a", "valor": 2}])"},
  };
  for (const CasoLeitura& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    auto lista = decodificar_ou_falhar(caso.entrada);
    EXPECT_EQ(codificar_investimentos(lista), caso.canonico);
    // A forma canônica é um ponto fixo: lê-la e gravá-la de novo não muda nada.
    EXPECT_EQ(codificar_investimentos(decodificar_ou_falhar(caso.canonico)), caso.canonico);
  }
}

TEST(DecodificarInvestimentos, ExplicaOQueEstaErradoEOnde) {
  for (const ArquivoRuim& caso : arquivos_ruins()) {
    std::vector<Investimento> lista;
    std::string erro;
    EXPECT_FALSE(decodificar_investimentos(caso.conteudo, &lista, &erro)) << caso.conteudo;
    EXPECT_EQ(erro, caso.erro) << "entrada: " << caso.conteudo;
  }
}

// Corta a forma canônica em cada byte: nenhum prefixo próprio é uma lista
// válida, e cada um é recusado com uma explicação, sem quebrar o leitor.
TEST(DecodificarInvestimentos, RecusaCadaCorteDeUmArquivoBom) {
  const std::string inteiro = codificar_investimentos(
      {{1, "ação 🚀", 1500, {{"obs", R"({"a": [1, 2.5, "x"]})"}}}, {2, "b", -2, {}}});
  for (size_t corte = 0; corte < inteiro.size(); ++corte) {
    std::vector<Investimento> lista;
    std::string erro;
    EXPECT_FALSE(decodificar_investimentos(inteiro.substr(0, corte), &lista, &erro)) << corte;
    EXPECT_FALSE(erro.empty()) << corte;
  }
  EXPECT_EQ(codificar_investimentos(decodificar_ou_falhar(inteiro)), inteiro);
}

// ---------------------------------------------------------------------------
// O leitor rápido da forma canônica

struct LeituraRapida {
  LeituraCanonica resultado = LeituraCanonica::falha;
  std::vector<Investimento> entregues;
  std::string textos;  // os textos entregues, na forma em que a gravação os juntaria
};

// Lê o texto como o programa lê o arquivo, mas aos pedaços de `pedaco` bytes:
// a janela do leitor é refeita em cada ponto do texto. Só os `nomes`
// primeiros vêm com o nome.
LeituraRapida ler_rapido(std::string_view texto, size_t pedaco = SIZE_MAX, size_t nomes = SIZE_MAX) {
  LeituraRapida leitura;
  size_t quantos = 0, posicao = 0;
  auto ler = [&](char* destino, size_t espaco) {
    size_t n = std::min({pedaco, espaco, texto.size() - posicao});
    std::copy_n(texto.data() + posicao, n, destino);
    posicao += n;
    return static_cast<ptrdiff_t>(n);
  };
  auto guardar = [&](const Investimento& investimento, std::string_view como_gravado) {
    leitura.textos += (leitura.entregues.empty() ? "[" : ", ") + std::string(como_gravado);
    leitura.entregues.push_back(investimento);
  };
  leitura.resultado = percorrer_forma_canonica(ler, guardar, &quantos, nomes);
  EXPECT_EQ(quantos, leitura.entregues.size()) << texto;
  return leitura;
}

bool aceita(const LeituraRapida& leitura) { return leitura.resultado == LeituraCanonica::aceita; }

// O leitor rápido entrega o começo da lista que o geral lê, registro a
// registro, com o texto que a gravação escreveria, não importa em que
// pedaços o texto chegue; se aceita o texto inteiro, ele é exatamente a forma
// canônica da lista.
void conferir_com_o_leitor_geral(std::string_view texto) {
  SCOPED_TRACE(std::string(texto.substr(0, 300)));
  LeituraRapida rapida = ler_rapido(texto);
  for (size_t pedaco : {1, 7}) {
    LeituraRapida aos_pedacos = ler_rapido(texto, pedaco);
    EXPECT_EQ(aos_pedacos.resultado, rapida.resultado) << pedaco;
    EXPECT_EQ(aos_pedacos.textos, rapida.textos) << pedaco;
  }
  EXPECT_EQ((rapida.entregues.empty() ? "[" : rapida.textos) + "]", codificar_investimentos(rapida.entregues));
  // Sem decodificar os nomes, o leitor aceita e recusa os mesmos textos no
  // mesmo ponto, e entrega os mesmos registros, só que sem nome.
  for (size_t nomes : {0, 1}) {
    LeituraRapida sem_nomes = ler_rapido(texto, SIZE_MAX, nomes);
    EXPECT_EQ(sem_nomes.resultado, rapida.resultado) << nomes;
    EXPECT_EQ(sem_nomes.textos, rapida.textos) << nomes;
    std::vector<Investimento> esperados = rapida.entregues;
    for (size_t i = nomes; i < esperados.size(); ++i) esperados[i].nome.clear();
    EXPECT_EQ(codificar_investimentos(sem_nomes.entregues), codificar_investimentos(esperados)) << nomes;
  }
  std::vector<Investimento> lista;
  std::string erro;
  bool geral = decodificar_investimentos(texto, &lista, &erro);
  if (aceita(rapida)) {
    EXPECT_TRUE(geral) << erro;
    EXPECT_EQ(codificar_investimentos(lista), texto);
  }
  if (geral) {
    ASSERT_LE(rapida.entregues.size(), lista.size());
    lista.resize(rapida.entregues.size());
    EXPECT_EQ(codificar_investimentos(rapida.entregues), codificar_investimentos(lista));
  }
}

// Cada teste do leitor rápido passa pelos dois caminhos da varredura dos
// nomes longos: o de blocos de sempre e, onde a CPU tem AVX2, o largo. Numa
// CPU sem ele, o caso largo pula e diz por quê.
class PercorrerFormaCanonica : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!usar_instrucoes_largas(GetParam())) GTEST_SKIP() << "esta CPU não tem AVX2";
  }
  void TearDown() override { usar_instrucoes_largas(true); }
};

TEST_P(PercorrerFormaCanonica, AceitaTudoOQueAGravacaoEscreve) {
  const std::vector<std::vector<Investimento>> listas = {
      {},
      {{1, "celular", 1500, {}}, {2, "geladeira", 1300, {}}},
      {{INT64_MIN, "", INT64_MAX, {}}, {0, "x", -1, {}}, {1234567, "sete", -7654321, {}},
       {12345678, "oito", -99999999, {}}},
      {{1, std::string("\0\x01\x1b\x7f\b\f\n\r\t\"\\", 11), 2, {}}},
      {{1, "ação Ç\u00a0€\uffff 🚀 \U00010000\U0010ffff", 2, {}}},
      // Escapes em toda posição de um bloco de oito bytes, e um nome maior
      // que o rascunho inicial.
      {{1, "ç", 1, {}}, {2, "aç", 2, {}}, {3, "aaaaaaç", 3, {}}, {4, "aaaaaaaç", 4, {}},
       {5, "aaaaaaaaç\"", 5, {}}, {6, std::string(300, 'a') + "ção" + std::string(100, 'b'), 6, {}}},
      // O que separa os registros, dentro de um nome.
      {{1, "a}, b", 1, {}}, {2, "}, {\"id\": 3, ", 2, {}}, {3, "}", 3, {}}},
  };
  // Nomes longos com o escape, as aspas ou o fim em cada ponto dos dois
  // primeiros blocos de 32 bytes depois do primeiro de dezesseis.
  std::vector<std::vector<Investimento>> longos(1);
  for (int64_t n = 15; n <= 90; ++n) {
    longos[0].push_back({n, std::string(static_cast<size_t>(n), 'a'), n, {}});
    longos[0].push_back({-n, std::string(static_cast<size_t>(n), 'b') + "ç" + std::string(static_cast<size_t>(n % 7), 'c'), n, {}});
    longos[0].push_back({n, std::string(static_cast<size_t>(n), 'd') + "\"\\", -n, {}});
  }
  for (const auto& lista : longos) {
    const std::string texto = codificar_investimentos(lista);
    LeituraRapida rapida = ler_rapido(texto);
    EXPECT_TRUE(aceita(rapida));
    EXPECT_EQ(codificar_investimentos(rapida.entregues), texto);
    conferir_com_o_leitor_geral(texto);
  }
  for (const auto& lista : listas) {
    const std::string texto = codificar_investimentos(lista);
    LeituraRapida rapida = ler_rapido(texto);
    EXPECT_TRUE(aceita(rapida)) << texto;
    EXPECT_EQ(codificar_investimentos(rapida.entregues), texto);
    conferir_com_o_leitor_geral(texto);
  }
}

// Um arquivo de muitas janelas, lido de uma vez e em pedaços que caem em
// qualquer ponto dos registros.
TEST_P(PercorrerFormaCanonica, ArquivoMaiorQueAJanela) {
  std::vector<Investimento> lista;
  for (int64_t i = 1; i <= 20000; ++i) lista.push_back({i, "investimento ç " + std::to_string(i * 7), -i, {}});
  const std::string texto = codificar_investimentos(lista);
  ASSERT_GT(texto.size(), 1u << 20);
  for (size_t pedaco : {SIZE_MAX, size_t{4096}, size_t{65537}}) {
    LeituraRapida rapida = ler_rapido(texto, pedaco);
    EXPECT_TRUE(aceita(rapida)) << pedaco;
    EXPECT_EQ(codificar_investimentos(rapida.entregues), texto) << pedaco;
  }
}

// Um registro maior que a janela de 64 KiB (um nome longo que o próprio
// programa gravou) é lido pelo leitor rápido, que cresce a janela só para
// ele, em qualquer ponto da lista e com o texto em qualquer pedaço: o
// arquivo nunca vai inteiro para a memória do leitor geral.
TEST_P(PercorrerFormaCanonica, RegistroMaiorQueAJanelaELidoPeloLeitorRapido) {
  const size_t janela = 64 << 10;
  for (size_t tamanho : {janela - 40, janela - 1, janela, janela + 1, size_t{1} << 20}) {
    const std::string longo(tamanho, 'x');
    const std::vector<std::vector<Investimento>> listas = {
        {{1, longo, 1, {}}},
        {{1, "a", 1, {}}, {2, longo, 2, {}}, {3, "c", 3, {}}},
        {{1, "a", 1, {}}, {2, "b", 2, {}}, {3, longo + "\u00e7\n", 3, {}}},
    };
    for (const auto& lista : listas) {
      const std::string texto = codificar_investimentos(lista);
      SCOPED_TRACE(std::to_string(tamanho) + " " + std::to_string(lista.size()));
      for (size_t pedaco : {SIZE_MAX, size_t{4093}}) {
        LeituraRapida rapida = ler_rapido(texto, pedaco);
        EXPECT_EQ(rapida.resultado, LeituraCanonica::aceita);
        ASSERT_TRUE(rapida.textos + "]" == texto);
      }
    }
  }
}

// Quem lê sem os nomes decodifica só os que quer, do texto gravado: o mesmo
// investimento, com o nome, de nomes vazios a enormes (um rascunho só para
// todos, de registros de todos os tamanhos); um texto que não é exatamente
// um registro é recusado.
TEST(DecodificarRegistroGravado, DaONomeQueOLeitorNaoDecodificou) {
  std::vector<std::string> nomes = {"", "a", "ação", "e\u0301 日本 🚀", "\t\n\"\\\x01\x7f",
                                    std::string(100, 'x') + "é", std::string(5000, 'y') + "🚀"};
  for (const std::string& enorme : nomes_enormes())
    if (eh_utf8_valido(enorme)) nomes.push_back(enorme);  // o nome gravado é o mesmo, byte a byte
  std::vector<Investimento> lista;
  for (size_t i = 0; i < nomes.size(); ++i)
    lista.push_back({static_cast<int64_t>(i) - 3, nomes[i], INT64_MIN + static_cast<int64_t>(i), {}});
  const std::string texto = codificar_investimentos(lista);
  size_t quantos = 0, posicao = 0;
  auto ler = [&](char* destino, size_t espaco) {
    size_t n = std::min(espaco, texto.size() - posicao);
    std::copy_n(texto.data() + posicao, n, destino);
    posicao += n;
    return static_cast<ptrdiff_t>(n);
  };
  std::string rascunho;
  Investimento decodificado;
  auto visitar = [&](const Investimento& investimento, std::string_view como_gravado) {
    const Investimento& esperado = lista[quantos];
    EXPECT_EQ(investimento.nome, "");
    ASSERT_TRUE(decodificar_registro_gravado(como_gravado, &decodificado, &rascunho)) << quantos;
    EXPECT_EQ(decodificado.id, esperado.id);
    EXPECT_TRUE(decodificado.nome == esperado.nome) << quantos;  // sem os megabytes na mensagem
    EXPECT_EQ(decodificado.valor, esperado.valor);
    EXPECT_FALSE(
        decodificar_registro_gravado(como_gravado.substr(0, como_gravado.size() - 1), &decodificado, &rascunho));
    EXPECT_FALSE(decodificar_registro_gravado(std::string(como_gravado) + " ", &decodificado, &rascunho));
  };
  EXPECT_EQ(percorrer_forma_canonica(ler, visitar, &quantos, 0), LeituraCanonica::aceita);
  EXPECT_EQ(quantos, lista.size());
}

// Um texto que não é da forma escrita (um byte fora do ASCII imprimível) não
// faz a janela crescer atrás do fim de um registro que nunca vem.
TEST_P(PercorrerFormaCanonica, LixoMaiorQueAJanelaEDesvio) {
  for (const std::string& lixo : {"[" + std::string(200 << 10, '\0'), "[{\"id\": 1, \"nome\": \"" + std::string(200 << 10, '\x01')}) {
    LeituraRapida rapida = ler_rapido(lixo);
    EXPECT_EQ(rapida.resultado, LeituraCanonica::desvio);
    EXPECT_EQ(rapida.entregues.size(), 0u);
  }
}

struct CasoDesvio {
  std::string texto;
  size_t entregues;  // quantos registros saem antes do desvio
};

TEST_P(PercorrerFormaCanonica, DesisteNoPrimeiroDesvio) {
  const std::string um = R"({"id": 1, "nome": "a", "valor": 2})";
  const CasoDesvio casos[] = {
      {"", 0},
      {"[]\n", 0},
      {"\xef\xbb\xbf[]", 0},
      {"[" + um + "]\n", 1},
      {"[" + um + ",{\"id\": 2, \"nome\": \"b\", \"valor\": 3}]", 1},
      {"[" + um + ", " + um + ", " + R"({"id":3, "nome": "c", "valor": 4}])", 2},
      {"[ " + um + "]", 0},
      {R"([{"id": 1, "nome": "a", "valor": 2, "obs": 1}])", 0},
      {R"([{"nome": "a", "id": 1, "valor": 2}])", 0},
      {R"([{"id": 01, "nome": "a", "valor": 2}])", 0},
      {R"([{"id": -0, "nome": "a", "valor": 2}])", 0},
      {R"([{"id": +1, "nome": "a", "valor": 2}])", 0},
      {R"([{"id": 1.0, "nome": "a", "valor": 2}])", 0},
      {R"([{"id": 1, "nome": "a", "valor": 9223372036854775808}])", 0},
      {R"([{"id": 1, "nome": "a", "valor": -9223372036854775809}])", 0},
      {R"([{"id": 1, "nome": "a", "valor": 12345678901234567890}])", 0},
      {R"([{"id": 1, "nome": "a", "valor": 99999999999999999999}])", 0},
      {R"([{"id": 1, "nome": "\u00E7", "valor": 2}])", 0},
      {R"([{"id": 1, "nome": "\u0041", "valor": 2}])", 0},
      {R"([{"id": 1, "nome": "\u000a", "valor": 2}])", 0},
      {R"([{"id": 1, "nome": "\/", "valor": 2}])", 0},
      {R"([{"id": 1, "nome": "\ud800", "valor": 2}])", 0},
      {R"([{"id": 1, "nome": "\ud800\u0041", "valor": 2}])", 0},
      {R"([{"id": 1, "nome": "\udc00", "valor": 2}])", 0},
      {R"([{"id": 1, "nome": "\u00e", "valor": 2}])", 0},
      {"[{\"id\": 1, \"nome\": \"a\xc3\xa7\", \"valor\": 2}]", 0},
      {"[{\"id\": 1, \"nome\": \"a\tb\", \"valor\": 2}]", 0},
      {"[{\"id\": 1, \"nome\": \"a\x7f\", \"valor\": 2}]", 0},
      // Um controle cru (0x1f é o último deles) em qualquer ponto de um bloco
      // de dezesseis bytes da varredura, e no começo do bloco seguinte.
      {"[{\"id\": 1, \"nome\": \"\x1f\", \"valor\": 2}]", 0},
      {"[{\"id\": 1, \"nome\": \"" + std::string(15, 'a') + "\x1f\", \"valor\": 2}]", 0},
      {"[{\"id\": 1, \"nome\": \"" + std::string(16, 'a') + "\x1f\", \"valor\": 2}]", 0},
      {"[{\"id\": 1, \"nome\": \"" + std::string(17, 'a') + "\x1f" "b\", \"valor\": 2}]", 0},
      {"[{\"id\": 1, \"nome\": \"" + std::string(31, 'a') + "\x1f" + std::string(20, 'b') + "\", \"valor\": 2}]", 0},
      // E nos blocos de 32 da varredura larga, também o fim do texto.
      {"[{\"id\": 1, \"nome\": \"" + std::string(47, 'a') + "\x7f" + std::string(40, 'b') + "\", \"valor\": 2}]", 0},
      {"[{\"id\": 1, \"nome\": \"" + std::string(48, 'a') + "\xc3\xa7\", \"valor\": 2}]", 0},
      {"[{\"id\": 1, \"nome\": \"" + std::string(79, 'a') + "\n\", \"valor\": 2}]", 0},
      {"[{\"id\": 1, \"nome\": \"" + std::string(100, 'a'), 0},
      {"[" + um + "] ", 1},
      {"[" + um + "]]", 1},
      {"[" + um + um + "]", 1},  // sem o separador entre os registros
      {"[" + um + "," + um + "]", 1},
      {R"([{"id": 1, "nome": "\u0009", "valor": 2}])", 0},  // a gravação escreve \t
      {R"([{"idade": 1, "nome": "a", "valor": 2}])", 0},
  };
  // Os mesmos bytes com texto bastante depois do nome (o leitor só varre até
  // a última divisa que chegou), que vai então pela varredura dos nomes
  // curtos (64 bytes marcados de uma vez): em cada metade dela e no último
  // byte antes das aspas.
  std::vector<CasoDesvio> com_cauda(std::begin(casos), std::end(casos));
  const std::string cauda = ", \"valor\": 2}, {\"id\": 2, \"nome\": \"" + std::string(200, 'z') +
                            "\", \"valor\": 3}, {\"id\": 3, \"nome\": \"c\", \"valor\": 4}]";
  for (const std::string cru : {"\x1f", "\x01", "\x7f", "\xc3\xa7", "\\u00E7", "\\u0041", "\\/", "\\x"})
    for (size_t antes : {size_t{0}, size_t{5}, size_t{31}, size_t{32}, size_t{40}, 62 - cru.size()})
      com_cauda.push_back({"[{\"id\": 1, \"nome\": \"" + std::string(antes, 'a') + cru + "\"" + cauda, 0});
  for (const CasoDesvio& caso : com_cauda) {
    LeituraRapida rapida = ler_rapido(caso.texto);
    EXPECT_EQ(rapida.resultado, LeituraCanonica::desvio) << caso.texto;
    EXPECT_EQ(rapida.entregues.size(), caso.entregues) << caso.texto;
    conferir_com_o_leitor_geral(caso.texto);
  }
}

// Corta um arquivo bom em cada byte e troca cada byte por outros que mudam o
// sentido: o leitor rápido nunca aceita o que a gravação não escreveria e
// sempre concorda com o geral no que entrega. O último nome é longo: os
// outros têm texto bastante depois de si para o caminho dos nomes curtos.
TEST_P(PercorrerFormaCanonica, ConcordaComOGeralEmCadaCorteETroca) {
  const std::string inteiro = codificar_investimentos(
      {{7, "ação 🚀\"x\\", -1500, {}}, {12345678, "aaaaaaaaç", 0, {}}, {-3, "", 9, {}},
       {4, "çãoéàü ñÿ\u0080Ā!~ 0123456789", 5, {}}, {5, std::string(70, 'z'), 6, {}}});
  for (size_t corte = 0; corte < inteiro.size(); ++corte) {
    EXPECT_EQ(ler_rapido(inteiro.substr(0, corte)).resultado, LeituraCanonica::desvio) << corte;
    conferir_com_o_leitor_geral(inteiro.substr(0, corte));
  }
  for (size_t pos = 0; pos < inteiro.size(); ++pos) {
    for (char troca : {' ', '0', '9', '-', '"', '\\', 'u', 'A', 'e', '}', ',', '\n', '\x7f', '\xc3'}) {
      std::string mudado = inteiro;
      mudado[pos] = troca;
      conferir_com_o_leitor_geral(mudado);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Varreduras, PercorrerFormaCanonica, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ComAvx2" : "SemAvx2");
                         });

// Chaves que começam como as do registro são membros a mais, guardados e
// regravados como vieram, nunca tomados pelo id, pelo nome ou pelo valor.
TEST(DecodificarInvestimentos, ChavesParecidasSaoMembrosAMais) {
  const std::string texto =
      R"([{"id": 1, "nome": "a", "valor": 2, "idade": 30, "nomes": "b", "valores": [1, 2], "i": {}, "v": null}])";
  std::vector<Investimento> lista;
  std::string erro;
  ASSERT_TRUE(decodificar_investimentos(texto, &lista, &erro)) << erro;
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0].id, 1);
  EXPECT_EQ(lista[0].nome, "a");
  EXPECT_EQ(lista[0].valor, 2);
  std::vector<std::pair<std::string, std::string>> outros;
  for (const MembroExtra& extra : lista[0].outros) outros.emplace_back(extra.nome, extra.valor_json);
  const std::vector<std::pair<std::string, std::string>> esperados = {
      {"idade", "30"}, {"nomes", "\"b\""}, {"valores", "[1, 2]"}, {"i", "{}"}, {"v", "null"}};
  EXPECT_EQ(outros, esperados);
  EXPECT_EQ(codificar_investimentos(lista), texto);
}

}  // namespace
