// A página do relatório montada de resumos e histórias feitos à mão: os
// escapes, as porcentagens, as barras, as tabelas e as bordas (a lista vazia,
// só negativos, um registro, dezesseis, as pontas dos 64 bits). O esperado
// de cada parte que importa é escrito aqui, à mão.
#include "app_relatorio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int64_t MAXIMO = std::numeric_limits<int64_t>::max();
constexpr int64_t MINIMO = std::numeric_limits<int64_t>::min();
constexpr int64_t PRIMEIRO_DE_JANEIRO = 1798761600;  // 01/01/2027 00:00:00 em UTC

// As datas da página são na hora local: aqui, UTC.
class Relatorio : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// Um grupo do resumo com todos os seus investimentos um a um, e outros
// `outros` somando `soma_dos_outros`.
GrupoDoResumo montar_grupo(std::vector<Investimento> maiores, size_t outros = 0, __int128 soma_dos_outros = 0) {
  GrupoDoResumo grupo;
  for (const Investimento& investimento : maiores) grupo.soma += investimento.valor;
  grupo.quantos = maiores.size() + outros;
  grupo.soma += soma_dos_outros;
  grupo.soma_dos_outros = soma_dos_outros;
  grupo.maiores = std::move(maiores);
  return grupo;
}

Resumo montar_resumo(GrupoDoResumo fatias, GrupoDoResumo negativos = {}) {
  Resumo resumo;
  resumo.quantos = fatias.quantos + negativos.quantos;
  resumo.total = fatias.soma + negativos.soma;
  resumo.fatias = std::move(fatias);
  resumo.negativos = std::move(negativos);
  return resumo;
}

// Só a lista de agora, sem versões.
std::vector<PontoDaHistoria> so_agora(const Resumo& resumo) {
  PontoDaHistoria agora;
  agora.segundos = PRIMEIRO_DE_JANEIRO;
  agora.contado = true;
  agora.investimentos = resumo.quantos;
  agora.total = resumo.total;
  return {agora};
}

std::string montar(const Resumo& resumo) { return montar_relatorio(resumo, so_agora(resumo), PRIMEIRO_DE_JANEIRO); }

// O trecho da página da n-ésima vez (a partir de 0) que `inicio` aparece até
// o primeiro `fim` depois dele, os dois incluídos; "" se não há.
std::string recortar(const std::string& pagina, const std::string& inicio, const std::string& fim, size_t vez = 0) {
  size_t comeco = pagina.find(inicio);
  for (size_t i = 0; i < vez && comeco != std::string::npos; ++i) comeco = pagina.find(inicio, comeco + 1);
  if (comeco == std::string::npos) return "";
  size_t final = pagina.find(fim, comeco);
  if (final == std::string::npos) return "";
  return pagina.substr(comeco, final + fim.size() - comeco);
}

bool contem(const std::string& pagina, const std::string& texto) { return pagina.find(texto) != std::string::npos; }

}  // namespace

TEST_F(Relatorio, EscapaCadaNomeParaOHtml) {
  const struct {
    std::string nome, esperado;
  } casos[] = {
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"A&B \"x\" 'y'", "A&amp;B &quot;x&quot; &#39;y&#39;"},
      {"&amp;", "&amp;amp;"},
      {"</text></svg><script>", "&lt;/text&gt;&lt;/svg&gt;&lt;script&gt;"},
      {"tab\there\nlinha", "tab\\there\\nlinha"},
      {std::string("nul\0\x01\x7f", 6), "nul\\x00\\x01\\x7f"},
      {"\xff\xfe ok \xc3", "\\xff\\xfe ok \\xc3"},  // UTF-8 inválido
      {"a\xe2\x80\xae" "b", "a\\u202eb"},             // a troca de direção do texto
      {"Ação 📈 株式", "Ação 📈 株式"},
  };
  for (const auto& caso : casos) EXPECT_EQ(escapar_html(caso.nome), caso.esperado) << caso.nome;
}

TEST_F(Relatorio, OComecoDaPaginaEONomeHostilComoTexto) {
  const Resumo resumo = montar_resumo(montar_grupo({{7, "<img src=x onerror=alert(1)>", 300, {}}}));
  const std::string pagina = montar(resumo);
  const std::string comeco =
      "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Onde o dinheiro está: a lista de 01/01/2027 00:00:00</title>\n";
  EXPECT_EQ(pagina.substr(0, comeco.size()), comeco);
  EXPECT_TRUE(contem(pagina, "@page { size: A4; margin: 15mm; }"));
  EXPECT_TRUE(contem(pagina, "<p class=\"nota\">A lista de investimentos como estava em 01/01/2027 00:00:00.</p>"));
  EXPECT_EQ(recortar(pagina, "<p class=\"total\">", "</p>\n</section>"),
            "<p class=\"total\">Total: R$ 300</p>\n"
            "<p>1 investimento. As porcentagens são da soma dos valores positivos, R$ 300.</p>\n</section>");
  EXPECT_EQ(recortar(pagina, "<text x=\"0\"", "</text>"), "<text x=\"0\" y=\"15\">&lt;img src=x onerror=alert(1)&gt;</text>");
  EXPECT_EQ(recortar(pagina, "<td class=\"nome\">", "</td>"),
            "<td class=\"nome\">&lt;img src=x onerror=alert(1)&gt;</td>");
  // Nada que venha de fora nem que rode: nenhum script, link, imagem ou fonte.
  for (const char* proibido : {"<script", "<img", "<link", "src=\"", "href", "url(", "@import", "@font-face"})
    EXPECT_FALSE(contem(pagina, proibido)) << proibido;
  EXPECT_TRUE(pagina.ends_with("</footer>\n</body>\n</html>\n"));
}

TEST_F(Relatorio, FatiasTabelaENegativosAParte) {
  const Resumo resumo = montar_resumo(
      montar_grupo({{3, "Tesouro", 600, {}}, {1, "Ação PETR4", 300, {}}, {2, "CDB & LCI", 100, {}}}),
      montar_grupo({{5, "Cartão", -250, {}}}));
  const std::string pagina = montar(resumo);
  EXPECT_EQ(recortar(pagina, "<p class=\"total\">", "</p>\n</section>"),
            "<p class=\"total\">Total: R$ 750</p>\n<p>4 investimentos. As porcentagens são da soma dos valores "
            "positivos, R$ 1.000. Os negativos (1 investimento, -R$ 250) estão à parte.</p>\n</section>");
  EXPECT_EQ(recortar(pagina, "<svg class=\"fatias\"", "</svg>\n"),
            "<svg class=\"fatias\" viewBox=\"0 0 720 120\" width=\"720\" height=\"120\" role=\"img\" "
            "aria-label=\"As fatias da soma dos positivos\">\n"
            "<text x=\"0\" y=\"15\">Tesouro</text><text class=\"parte\" x=\"720\" y=\"15\" "
            "text-anchor=\"end\">60,0%</text>\n"
            "<rect class=\"barra\" x=\"0\" y=\"21\" width=\"720\" height=\"12\"/>\n"
            "<text x=\"0\" y=\"55\">Ação PETR4</text><text class=\"parte\" x=\"720\" y=\"55\" "
            "text-anchor=\"end\">30,0%</text>\n"
            "<rect class=\"barra\" x=\"0\" y=\"61\" width=\"360\" height=\"12\"/>\n"
            "<text x=\"0\" y=\"95\">CDB &amp; LCI</text><text class=\"parte\" x=\"720\" y=\"95\" "
            "text-anchor=\"end\">10,0%</text>\n"
            "<rect class=\"barra\" x=\"0\" y=\"101\" width=\"120\" height=\"12\"/>\n"
            "</svg>\n");
  EXPECT_EQ(recortar(pagina, "<table>", "</table>"),
            "<table>\n<thead><tr><th class=\"n\">id</th><th>nome</th><th class=\"n\">valor</th>"
            "<th class=\"n\">parte</th></tr></thead>\n<tbody>\n"
            "<tr><td class=\"n\">3</td><td class=\"nome\">Tesouro</td><td class=\"n\">R$ 600</td>"
            "<td class=\"n\">60,0%</td></tr>\n"
            "<tr><td class=\"n\">1</td><td class=\"nome\">Ação PETR4</td><td class=\"n\">R$ 300</td>"
            "<td class=\"n\">30,0%</td></tr>\n"
            "<tr><td class=\"n\">2</td><td class=\"nome\">CDB &amp; LCI</td><td class=\"n\">R$ 100</td>"
            "<td class=\"n\">10,0%</td></tr>\n"
            "</tbody>\n<tfoot><tr><td></td><td>soma dos positivos (3 investimentos)</td>"
            "<td class=\"n\">R$ 1.000</td><td class=\"n\">100,0%</td></tr></tfoot>\n</table>");
  EXPECT_EQ(recortar(pagina, "<h3>", "</table>"),
            "<h3>Os negativos, à parte</h3>\n<table>\n<thead><tr><th class=\"n\">id</th><th>nome</th>"
            "<th class=\"n\">valor</th></tr></thead>\n<tbody>\n"
            "<tr><td class=\"n\">5</td><td class=\"nome\">Cartão</td><td class=\"n\">-R$ 250</td></tr>\n"
            "</tbody>\n<tfoot><tr><td></td><td>soma dos negativos (1 investimento)</td>"
            "<td class=\"n\">-R$ 250</td></tr></tfoot>\n</table>");
}

TEST_F(Relatorio, ListaVazia) {
  const std::string pagina = montar(Resumo{});
  EXPECT_EQ(recortar(pagina, "<p class=\"total\">", "</p>\n</section>"),
            "<p class=\"total\">Total: R$ 0</p>\n<p>0 investimentos.</p>\n</section>");
  EXPECT_TRUE(contem(pagina, "</section>\n<p>A lista está vazia: nenhum investimento.</p>\n<section>\n"
                             "<h2>O total ao longo do tempo</h2>\n"
                             "<p>Nenhuma versão guardada ainda: cada mudança guarda a lista que ela substitui.</p>\n"));
  for (const char* ausente : {"<table", "class=\"fatias\"", "<h2>As fatias</h2>"})
    EXPECT_FALSE(contem(pagina, ausente)) << ausente;
}

TEST_F(Relatorio, SoNegativosNaoTemFatias) {
  const Resumo resumo = montar_resumo({}, montar_grupo({{2, "dívida", -300, {}}, {1, "cartão", -200, {}}}));
  const std::string pagina = montar(resumo);
  EXPECT_EQ(recortar(pagina, "<p class=\"total\">", "</p>\n</section>"),
            "<p class=\"total\">Total: -R$ 500</p>\n"
            "<p>2 investimentos. Os negativos (2 investimentos, -R$ 500) estão à parte.</p>\n</section>");
  EXPECT_TRUE(contem(pagina, "<h2>As fatias</h2>\n<p>Nenhum valor positivo: não há fatias.</p>\n"));
  EXPECT_EQ(recortar(pagina, "<tbody>", "</tfoot>"),
            "<tbody>\n<tr><td class=\"n\">2</td><td class=\"nome\">dívida</td><td class=\"n\">-R$ 300</td></tr>\n"
            "<tr><td class=\"n\">1</td><td class=\"nome\">cartão</td><td class=\"n\">-R$ 200</td></tr>\n"
            "</tbody>\n<tfoot><tr><td></td><td>soma dos negativos (2 investimentos)</td>"
            "<td class=\"n\">-R$ 500</td></tr></tfoot>");
  for (const char* ausente : {"class=\"fatias\"", "soma dos positivos", "class=\"parte\"", "<th class=\"n\">parte</th>", "porcentage"})
    EXPECT_FALSE(contem(pagina, ausente)) << ausente;
}

// Valores zero são fatias de nada: sem soma positiva, nenhuma porcentagem.
TEST_F(Relatorio, SoZerosNaoTemPorcentagem) {
  const std::string pagina = montar(montar_resumo(montar_grupo({{1, "parado", 0, {}}})));
  EXPECT_TRUE(contem(pagina, "<p>Nenhum valor positivo: não há fatias.</p>\n"));
  EXPECT_EQ(recortar(pagina, "<tbody>", "</tfoot>"),
            "<tbody>\n<tr><td class=\"n\">1</td><td class=\"nome\">parado</td><td class=\"n\">R$ 0</td>"
            "<td class=\"n\">–</td></tr>\n</tbody>\n<tfoot><tr><td></td><td>soma dos positivos (1 investimento)</td>"
            "<td class=\"n\">R$ 0</td><td class=\"n\">–</td></tr></tfoot>");
}

TEST_F(Relatorio, UmRegistroEhTudo) {
  const std::string pagina = montar(montar_resumo(montar_grupo({{1, "único", 1500, {}}})));
  EXPECT_EQ(recortar(pagina, "<rect class=\"barra\"", "/>"),
            "<rect class=\"barra\" x=\"0\" y=\"21\" width=\"720\" height=\"12\"/>");
  EXPECT_EQ(recortar(pagina, "<tbody>", "</tfoot>"),
            "<tbody>\n<tr><td class=\"n\">1</td><td class=\"nome\">único</td><td class=\"n\">R$ 1.500</td>"
            "<td class=\"n\">100,0%</td></tr>\n</tbody>\n<tfoot><tr><td></td><td>soma dos positivos (1 investimento)"
            "</td><td class=\"n\">R$ 1.500</td><td class=\"n\">100,0%</td></tr></tfoot>");
}

// Dezesseis: os 15 maiores um a um, e o décimo sexto na linha dos outros,
// na tabela e no gráfico, com a barra dele do tamanho dele.
TEST_F(Relatorio, DezesseisRegistrosOUltimoVaiParaOsOutros) {
  std::vector<Investimento> maiores;
  for (int64_t i = 16; i >= 2; --i) {
    std::string nome = "n";
    nome += std::to_string(i);  // "n" + to_string faz o g++ 12 ver uma cópia sobreposta que não existe
    maiores.push_back({i, nome, i, {}});
  }
  const std::string pagina = montar(montar_resumo(montar_grupo(std::move(maiores), 1, 1)));  // soma 136
  EXPECT_EQ(recortar(pagina, "<tbody>\n", "</tr>\n"),
            "<tbody>\n<tr><td class=\"n\">16</td><td class=\"nome\">n16</td><td class=\"n\">R$ 16</td>"
            "<td class=\"n\">11,8%</td></tr>\n");
  EXPECT_EQ(recortar(pagina, "<tr class=\"outros\">", "</tfoot>"),
            "<tr class=\"outros\"><td class=\"n\"></td><td class=\"nome\">outros (1 investimento)</td>"
            "<td class=\"n\">R$ 1</td><td class=\"n\">0,7%</td></tr>\n</tbody>\n<tfoot><tr><td></td>"
            "<td>soma dos positivos (16 investimentos)</td><td class=\"n\">R$ 136</td>"
            "<td class=\"n\">100,0%</td></tr></tfoot>");
  EXPECT_EQ(recortar(pagina, "<text x=\"0\" y=\"615\">", "/>"),
            "<text x=\"0\" y=\"615\">outros (1 investimento)</text><text class=\"parte\" x=\"720\" y=\"615\" "
            "text-anchor=\"end\">0,7%</text>\n<rect class=\"barra outros\" x=\"0\" y=\"621\" width=\"45\" "
            "height=\"12\"/>");
  EXPECT_TRUE(contem(pagina, "viewBox=\"0 0 720 640\""));
}

// Somas de 128 bits, a fatia de 1 ao lado da de 2^63 - 1 (uma barra ainda
// visível, 0,0%) e o menor negativo.
TEST_F(Relatorio, PontasDos64Bits) {
  const Resumo resumo = montar_resumo(
      montar_grupo({{1, "a", MAXIMO, {}}, {2, "b", MAXIMO, {}}, {3, "c", 1, {}}}), montar_grupo({{4, "d", MINIMO, {}}}));
  const std::string pagina = montar(resumo);
  EXPECT_EQ(recortar(pagina, "<p class=\"total\">", "</p>\n<p>"), "<p class=\"total\">Total: R$ 9.223.372.036.854.775.807</p>\n<p>");
  EXPECT_EQ(recortar(pagina, "<tbody>", "</tfoot>"),
            "<tbody>\n<tr><td class=\"n\">1</td><td class=\"nome\">a</td><td class=\"n\">R$ 9.223.372.036.854.775.807"
            "</td><td class=\"n\">50,0%</td></tr>\n<tr><td class=\"n\">2</td><td class=\"nome\">b</td>"
            "<td class=\"n\">R$ 9.223.372.036.854.775.807</td><td class=\"n\">50,0%</td></tr>\n"
            "<tr><td class=\"n\">3</td><td class=\"nome\">c</td><td class=\"n\">R$ 1</td><td class=\"n\">0,0%</td>"
            "</tr>\n</tbody>\n<tfoot><tr><td></td><td>soma dos positivos (3 investimentos)</td>"
            "<td class=\"n\">R$ 18.446.744.073.709.551.615</td><td class=\"n\">100,0%</td></tr></tfoot>");
  EXPECT_EQ(recortar(pagina, "<rect class=\"barra\"", "/>", 2),
            "<rect class=\"barra\" x=\"0\" y=\"101\" width=\"1\" height=\"12\"/>");
  EXPECT_EQ(recortar(pagina, "<tbody>", "</tfoot>", 1),
            "<tbody>\n<tr><td class=\"n\">4</td><td class=\"nome\">d</td><td class=\"n\">-R$ 9.223.372.036.854.775.808"
            "</td></tr>\n</tbody>\n<tfoot><tr><td></td><td>soma dos negativos (1 investimento)</td>"
            "<td class=\"n\">-R$ 9.223.372.036.854.775.808</td></tr></tfoot>");
}

// Um nome de megabytes não faz uma página de megabytes: cortado pela
// largura no terminal, com "…", no gráfico (48 colunas) e na tabela (160).
TEST_F(Relatorio, NomesLongosSaoCortados) {
  std::string ideogramas;
  for (int i = 0; i < 30; ++i) ideogramas += "株";  // 60 colunas
  std::string cortados;
  for (int i = 0; i < 23; ++i) cortados += "株";
  const Resumo resumo = montar_resumo(montar_grupo(
      {{1, std::string(1 << 20, 'a'), 3, {}}, {2, ideogramas, 2, {}}, {3, std::string(48, 'b'), 1, {}}}));
  const std::string pagina = montar(resumo);
  EXPECT_LT(pagina.size(), 10000u);
  EXPECT_EQ(recortar(pagina, "<text x=\"0\" y=\"15\">", "</text>"), "<text x=\"0\" y=\"15\">" + std::string(47, 'a') + "…</text>");
  EXPECT_EQ(recortar(pagina, "<text x=\"0\" y=\"55\">", "</text>"), "<text x=\"0\" y=\"55\">" + cortados + "…</text>");
  EXPECT_EQ(recortar(pagina, "<text x=\"0\" y=\"95\">", "</text>"), "<text x=\"0\" y=\"95\">" + std::string(48, 'b') + "</text>");
  EXPECT_EQ(recortar(pagina, "<td class=\"nome\">", "</td>"), "<td class=\"nome\">" + std::string(159, 'a') + "…</td>");
  EXPECT_EQ(recortar(pagina, "<td class=\"nome\">", "</td>", 1), "<td class=\"nome\">" + ideogramas + "</td>");
}

// A história: uma coluna por ponto, do zero para cima ou para baixo, a que
// não pôde ser lida com "?", a escala e a mudança desde a mais velha.
TEST_F(Relatorio, OTotalAoLongoDoTempo) {
  std::vector<PontoDaHistoria> pontos(3);
  pontos[0] = {1, PRIMEIRO_DE_JANEIRO, true, 2, 1000};
  pontos[1] = {2, PRIMEIRO_DE_JANEIRO + 86400, false, 0, 0};
  pontos[2] = {std::nullopt, PRIMEIRO_DE_JANEIRO + 2 * 86400 + 3661, true, 1, -500};
  const Resumo resumo = montar_resumo({}, montar_grupo({{9, "x", -500, {}}}));
  const std::string pagina = montar_relatorio(resumo, pontos, pontos.back().segundos);
  EXPECT_TRUE(contem(pagina, "<title>Onde o dinheiro está: a lista de 03/01/2027 01:01:01</title>"));
  EXPECT_EQ(recortar(pagina, "<h2>O total ao longo do tempo</h2>", "</section>"),
            "<h2>O total ao longo do tempo</h2>\n"
            "<p>-R$ 1.500 desde 01/01/2027 00:00:00 (R$ 1.000 na versão 1, -R$ 500 agora), em 3 pontos: cada "
            "versão guardada e a lista de agora.</p>\n"
            "<svg class=\"historia\" viewBox=\"0 0 720 220\" width=\"720\" height=\"220\" role=\"img\" "
            "aria-label=\"O total ao longo do tempo\">\n"
            "<text x=\"122\" y=\"14\" text-anchor=\"end\">R$ 1.000</text>\n"
            "<text x=\"122\" y=\"134\" text-anchor=\"end\">R$ 0</text>\n"
            "<text x=\"122\" y=\"194\" text-anchor=\"end\">-R$ 500</text>\n"
            "<line class=\"eixo\" x1=\"130\" y1=\"130\" x2=\"720\" y2=\"130\"/>\n"
            "<rect class=\"coluna\" x=\"131\" y=\"10\" width=\"194\" height=\"120\"><title>versão 1, 01/01/2027 "
            "00:00:00: R$ 1.000 (2 investimentos)</title></rect>\n"
            "<text x=\"424\" y=\"126\" text-anchor=\"middle\">?</text>\n"
            "<rect class=\"coluna\" x=\"327\" y=\"130\" width=\"195\" height=\"0\"><title>versão 2, 02/01/2027 "
            "00:00:00: não pôde ser lida</title></rect>\n"
            "<rect class=\"coluna agora\" x=\"524\" y=\"130\" width=\"195\" height=\"60\"><title>agora, 03/01/2027 "
            "01:01:01: -R$ 500 (1 investimento)</title></rect>\n"
            "<text x=\"130\" y=\"210\">01/01/2027 00:00:00</text>\n"
            "<text x=\"720\" y=\"210\" text-anchor=\"end\">agora, 03/01/2027 01:01:01</text>\n"
            "</svg>\n</section>");
}
