// Os dados de --resumo, --historico e do relatório, chamados direto, dentro
// do processo: o resumo (os maiores de cada grupo, os empates na ordem do
// arquivo, as somas, os extremos dos 64 bits, lido em partes) e o total ao
// longo das versões (com e sem nota, uma versão que não se lê, a lista de
// agora com a data do arquivo).
#include "app_arquivo.h"
#include "app_json_escrita.h"
#include "app_resumo.h"
#include "app_tabela.h"
#include "chaves_de_teste.h"
#include "programa.h"

#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Estas funções rodam dentro do processo do teste: sob o Wine, seriam as
// desta compilação de novo, não as do Windows.
class DentroDoProcesso : public TesteComDiretorio {
 protected:
  void SetUp() override {
    TesteComDiretorio::SetUp();
    if (sob_o_wine()) GTEST_SKIP() << "as funções desta compilação, chamadas direto, não as do Windows";
  }
};

using DadosDoResumo = DentroDoProcesso;

// Um grupo como o teste o escreve: os maiores ("id nome valor"), quantos, a
// soma e a dos outros, em decimal.
struct GrupoEsperado {
  std::vector<std::string> maiores;
  size_t quantos = 0;
  std::string soma = "0", outros = "0";
};

std::vector<std::string> descrever_maiores(const GrupoDoResumo& grupo) {
  std::vector<std::string> maiores;
  for (const Investimento& investimento : grupo.maiores)
    maiores.push_back(std::to_string(investimento.id) + " " + investimento.nome + " " +
                      std::to_string(investimento.valor));
  return maiores;
}

void conferir_grupo(const GrupoDoResumo& grupo, const GrupoEsperado& esperado) {
  EXPECT_EQ(descrever_maiores(grupo), esperado.maiores);
  EXPECT_EQ(grupo.quantos, esperado.quantos);
  EXPECT_EQ(formatar_inteiro_128(grupo.soma), esperado.soma);
  EXPECT_EQ(formatar_inteiro_128(grupo.soma_dos_outros), esperado.outros);
}

struct CasoResumo {
  std::string descricao;
  std::optional<std::string> conteudo;  // nullopt: o arquivo não existe
  size_t quantos;
  std::string total;
  GrupoEsperado fatias, negativos;
};

// Um registro na forma escrita.
std::string r(int64_t id, const std::string& nome, int64_t valor) {
  const std::string um = codificar_investimentos({{id, nome, valor, {}}});
  return um.substr(1, um.size() - 2);
}

std::string lista(const std::vector<std::string>& registros) {
  std::string texto = "[";
  for (const std::string& registro : registros) {
    if (texto.size() > 1) texto += ", ";
    texto += registro;
  }
  return texto + "]";
}

TEST_F(DadosDoResumo, MaioresSomasEGruposDeCadaLista) {
  // Dezesseis de 1 a 16: o 1 fica de fora dos maiores.
  std::vector<std::string> dezesseis;
  for (int64_t i = 1; i <= 16; ++i) dezesseis.push_back(r(i, std::string("n").append(std::to_string(i)), i));
  // Dezessete negativos, de -1 a -17, e um positivo.
  std::vector<std::string> negativos = {r(100, "único positivo", 5)};
  for (int64_t i = 1; i <= 17; ++i) negativos.push_back(r(i, std::string("d").append(std::to_string(i)), -i));
  const CasoResumo casos[] = {
      {"sem o arquivo", std::nullopt, 0, "0", {}, {}},
      {"lista vazia", "[]", 0, "0", {}, {}},
      {"um registro", lista({r(7, "Ação PETR4", 1500)}), 1, "1500", {{"7 Ação PETR4 1500"}, 1, "1500", "0"}, {}},
      {"o zero é fatia; os negativos à parte; empates na ordem do arquivo",
       lista({r(1, "a", 0), r(2, "b", -300), r(3, "c", 20), r(4, "d", 20), r(5, "e", -300), r(6, "f", 30)}),
       6, "-530",
       {{"6 f 30", "3 c 20", "4 d 20", "1 a 0"}, 4, "70", "0"},
       {{"2 b -300", "5 e -300"}, 2, "-600", "0"}},
      {"os extremos dos 64 bits, sem dar a volta",
       lista({r(1, "máximo", INT64_MAX), r(2, "mínimo", INT64_MIN), r(3, "máximo de novo", INT64_MAX)}), 3,
       "9223372036854775806",
       {{"1 máximo 9223372036854775807", "3 máximo de novo 9223372036854775807"}, 2, "18446744073709551614", "0"},
       {{"2 mínimo -9223372036854775808"}, 1, "-9223372036854775808", "0"}},
      {"dezesseis registros: o menor vai para os outros", lista(dezesseis), 16, "136",
       {{"16 n16 16", "15 n15 15", "14 n14 14", "13 n13 13", "12 n12 12", "11 n11 11", "10 n10 10", "9 n9 9", "8 n8 8",
         "7 n7 7", "6 n6 6", "5 n5 5", "4 n4 4", "3 n3 3", "2 n2 2"},
        16, "136", "1"},
       {}},
      {"dezessete negativos: os dois menores em valor absoluto ficam de fora", lista(negativos), 18, "-148",
       {{"100 único positivo 5"}, 1, "5", "0"},
       {{"17 d17 -17", "16 d16 -16", "15 d15 -15", "14 d14 -14", "13 d13 -13", "12 d12 -12", "11 d11 -11",
         "10 d10 -10", "9 d9 -9", "8 d8 -8", "7 d7 -7", "6 d6 -6", "5 d5 -5", "4 d4 -4", "3 d3 -3"},
        17, "-153", "-3"}},
  };
  for (const CasoResumo& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    std::filesystem::remove(arquivo());
    if (caso.conteudo) preparar(*caso.conteudo);
    Resumo resumo;
    resumo.quantos = 99;  // o que havia antes não fica
    std::string erro;
    ASSERT_TRUE(resumir_investimentos(arquivo(), &resumo, &erro)) << erro;
    EXPECT_EQ(resumo.quantos, caso.quantos);
    EXPECT_EQ(formatar_inteiro_128(resumo.total), caso.total);
    conferir_grupo(resumo.fatias, caso.fatias);
    conferir_grupo(resumo.negativos, caso.negativos);
  }
}

TEST_F(DadosDoResumo, ArquivoQueNaoEhListaDizOPorque) {
  preparar(R"([{"id": 1, "nome": "a"}])");
  Resumo resumo;
  std::string erro;
  EXPECT_FALSE(resumir_investimentos(arquivo(), &resumo, &erro));
  EXPECT_EQ(erro, "lendo '" + arquivo() + "': elemento 1: falta o membro 'valor'");
}

// Um arquivo de 60 mil registros, lido em duas partes e em oito: os maiores
// estão espalhados pelos pedaços, com empates entre pedaços diferentes e no
// corte dos quinze, e os nomes deles chegam inteiros de qualquer ponto do
// pedaço.
TEST_F(DadosDoResumo, EmPartesOsMaioresDeCadaPedacoDisputamNaOrdemDoArquivo) {
  std::vector<Investimento> lista = lista_grande(60000);
  for (size_t i = 0; i < lista.size(); ++i)
    lista[i].valor = i % 1000 == 500 ? -1 : i % 1000 == 250 ? 0 : 1;
  auto por = [&lista](std::initializer_list<size_t> posicoes, int64_t valor) {
    for (size_t posicao : posicoes) lista[posicao].valor = valor;
  };
  por({100, 25000, 50000, 59990}, 900);
  por({200, 30000}, 800);
  por({300, 5000, 10000, 15000, 20000, 35000, 45000, 55000, 59000, 59600, 59999}, 700);
  por({400, 40000}, -5);
  preparar(codificar_investimentos(lista));
  ASSERT_GT(std::filesystem::file_size(arquivo()), 4u << 20);  // bem mais que oito pedaços

  auto descrever = [&lista](size_t posicao) {
    const Investimento& investimento = lista[posicao];
    return std::to_string(investimento.id) + " " + investimento.nome + " " + std::to_string(investimento.valor);
  };
  // Os de 700 que entram são os nove primeiros do arquivo.
  GrupoEsperado fatias{{}, 59938, "72761", "61261"};
  for (size_t posicao : {100, 25000, 50000, 59990, 200, 30000, 300, 5000, 10000, 15000, 20000, 35000, 45000, 55000,
                         59000})
    fatias.maiores.push_back(descrever(posicao));
  // Os dois de -5, e os treze primeiros de -1.
  GrupoEsperado negativos{{descrever(400), descrever(40000)}, 62, "-70", "-47"};
  for (size_t posicao = 500; negativos.maiores.size() < 15; posicao += 1000)
    negativos.maiores.push_back(descrever(posicao));

  for (int partes : {2, 8}) {
    SCOPED_TRACE(std::to_string(partes) + " partes");
    usar_partes(partes);
    Resumo resumo;
    std::string erro;
    const bool lido = resumir_investimentos(arquivo(), &resumo, &erro);
    usar_partes(0);
    ASSERT_TRUE(lido) << erro;
    EXPECT_EQ(resumo.quantos, 60000u);
    EXPECT_EQ(formatar_inteiro_128(resumo.total), "72691");
    conferir_grupo(resumo.fatias, fatias);
    conferir_grupo(resumo.negativos, negativos);
  }
}

// ===========================================================================
// O total ao longo das versões

// 02/01/2027 03:04:05 em UTC, e cada hora depois.
constexpr time_t D0 = 1798859045;

void datar(const std::string& caminho, time_t quando) {
  const struct timespec datas[2] = {{quando, 0}, {quando, 0}};
  exigir(utimensat(AT_FDCWD, caminho.c_str(), datas, 0) == 0, "datar " + caminho);
}

// Um ponto como o teste o escreve: "versão data investimentos total", com
// "agora" no lugar do número e "?" no lugar do que não se contou.
std::vector<std::string> descrever_pontos(const std::vector<PontoDaHistoria>& pontos) {
  std::vector<std::string> descritos;
  for (const PontoDaHistoria& ponto : pontos)
    descritos.push_back((ponto.versao ? std::to_string(*ponto.versao) : "agora") + " " +
                        std::to_string(ponto.segundos - D0) + " " +
                        (ponto.contado ? std::to_string(ponto.investimentos) + " " + formatar_inteiro_128(ponto.total)
                                       : "? ?"));
  return descritos;
}

using HistoriaDosTotais = DentroDoProcesso;

TEST_F(HistoriaDosTotais, SemVersoesSoALinhaDeAgora) {
  for (bool existe : {false, true}) {
    SCOPED_TRACE(existe ? "com o arquivo" : "sem o arquivo");
    std::vector<PontoDaHistoria> pontos;
    std::string erro;
    if (existe) {
      preparar(TRES);
      datar(arquivo(), D0 + 60);
    }
    const time_t antes = time(nullptr);
    ASSERT_TRUE(ler_historia_dos_totais(arquivo(), &pontos, &erro)) << erro;
    ASSERT_EQ(pontos.size(), 1u);
    if (existe) {
      EXPECT_EQ(descrever_pontos(pontos), std::vector<std::string>{"agora 60 3 60"});
    } else {
      // Sem o arquivo, a lista vazia de agora é de agora.
      EXPECT_FALSE(pontos[0].versao);
      EXPECT_TRUE(pontos[0].contado);
      EXPECT_EQ(pontos[0].investimentos, 0u);
      EXPECT_GE(pontos[0].segundos, antes);
      EXPECT_LE(pontos[0].segundos, time(nullptr));
    }
  }
}

// Três gravações, cada uma com o arquivo datado antes: cada versão guarda a
// data da lista que ela é. A nota de uma é apagada (ela é lida inteira) e
// outra é estragada e sem nota (não se conta, e o resto segue).
TEST_F(HistoriaDosTotais, DaMaisVelhaParaAgoraComAsContasDeCadaVersao) {
  preparar(TRES);  // 3 investimentos, total 60
  const Mudanca mudancas[] = {Criar{"quarto", 100}, Criar{"quinto", -600}, Excluir{"1"}, Criar{"sexto", 7}};
  time_t quando = D0;
  for (const Mudanca& mudanca : mudancas) {
    datar(arquivo(), quando);
    quando += 3600;
    Feito feito;
    std::string erro;
    ASSERT_EQ(gravar_mudanca(arquivo(), mudanca, &feito, &erro), Gravacao::gravada) << erro;
  }
  datar(arquivo(), quando);
  const std::vector<std::string> versoes = versoes_guardadas(diretorio);  // da mais nova para a mais velha
  ASSERT_EQ(versoes.size(), 4u);
  // A nota de "0000000002-1798862645.json" é "0000000002-1798862645.sobre".
  auto nota = [](const std::string& versao) { return versao.substr(0, versao.size() - 5) + ".sobre"; };
  ASSERT_TRUE(std::filesystem::remove(nota(versoes[2])));  // a versão 2: lida inteira
  ASSERT_TRUE(std::filesystem::remove(nota(versoes[1])));  // a versão 3: estragada
  struct stat estado;
  ASSERT_EQ(stat(versoes[1].c_str(), &estado), 0);
  gravar_arquivo(versoes[1], "[{]");
  datar(versoes[1], estado.st_mtime);

  std::vector<PontoDaHistoria> pontos;
  std::string erro;
  ASSERT_TRUE(ler_historia_dos_totais(arquivo(), &pontos, &erro)) << erro;
  const std::vector<std::string> esperados = {"1 0 3 60", "2 3600 4 160", "3 7200 ? ?", "4 10800 4 -450",
                                              "agora 14400 5 -443"};
  EXPECT_EQ(descrever_pontos(pontos), esperados);
}

TEST_F(HistoriaDosTotais, ArquivoQueNaoEhListaDizOPorque) {
  preparar("[1]");
  std::vector<PontoDaHistoria> pontos;
  std::string erro;
  EXPECT_FALSE(ler_historia_dos_totais(arquivo(), &pontos, &erro));
  EXPECT_EQ(erro,
            "lendo '" + arquivo() + "': elemento 1: deveria ser um objeto com id, nome e valor, mas é um número");
}

}  // namespace
