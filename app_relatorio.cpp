// COFRALI: o relatório em HTML.
//
// O arquivo se lê de cima para baixo: os nomes na página (escape e corte),
// as peças dela (o gráfico das fatias, as tabelas, o gráfico da história), a
// página inteira e, por último, a escrita no destino.
#include "app_relatorio.h"

#include "app_arquivo.h"
#include "app_arquivo_leitura.h"
#include "app_escritor.h"
#include "app_planilha.h"
#include "app_tabela.h"
#include "app_texto.h"
#include "app_versoes.h"
#include "utilidades.h"

#include <algorithm>

// ===========================================================================
// Os nomes na página

// As cinco marcas do HTML trocadas pelas referências; o resto como está.
static std::string trocar_marcas(std::string_view texto) {
  std::string saida;
  for (char c : texto) {
    switch (c) {
      case '&': saida += "&amp;"; break;
      case '<': saida += "&lt;"; break;
      case '>': saida += "&gt;"; break;
      case '"': saida += "&quot;"; break;
      case '\'': saida += "&#39;"; break;
      default: saida += c;
    }
  }
  return saida;
}

std::string escapar_html(std::string_view texto) { return trocar_marcas(escapar_nao_imprimiveis(texto)); }

// Quantas colunas um nome ocupa no gráfico e na tabela, no máximo: um nome
// editado à mão pode ter megabytes, e a página fica do tamanho de uma página.
constexpr size_t COLUNAS_NO_GRAFICO = 48;
constexpr size_t COLUNAS_NA_TABELA = 160;

// O nome como a listagem o mostra (os não imprimíveis escapados), cortado
// com "…" se passa de `colunas`, e pronto para a página.
static std::string cortar_e_escapar(std::string_view nome, size_t colunas) {
  return trocar_marcas(cortar_na_largura(escapar_nao_imprimiveis(nome), colunas));
}

// ===========================================================================
// As peças

namespace {
// Uma linha do gráfico das fatias ou das tabelas: um investimento, ou os
// outros do grupo juntos (sem id).
struct Linha {
  std::string id;    // "" nos outros
  std::string nome;  // sem escape nem corte
  __int128 valor = 0;
  bool outros = false;
};
}  // namespace

// As linhas de um grupo: os maiores, e os outros numa linha só.
static std::vector<Linha> listar_linhas(const GrupoDoResumo& grupo) {
  std::vector<Linha> linhas;
  for (const Investimento& investimento : grupo.maiores)
    linhas.push_back({std::to_string(investimento.id), investimento.nome, investimento.valor, false});
  if (grupo.quantos > grupo.maiores.size())
    linhas.push_back({"", "outros (" + contar_investimentos(grupo.quantos - grupo.maiores.size()) + ")",
                      grupo.soma_dos_outros, true});
  return linhas;
}

// A parte de `soma` que `valor` é; sem soma positiva, não há parte.
static std::string dizer_parte(__int128 valor, __int128 soma) {
  return soma > 0 ? formatar_porcentagem(valor, soma) : "–";
}

// `valor` de `maior` em `escala` unidades, arredondado, em inteiros: a mesma
// conta dá o mesmo número em qualquer máquina.
static __int128 escalar(__int128 valor, __int128 maior, __int128 escala) {
  if (maior <= 0) return 0;
  return (valor * escala * 2 + maior) / (maior * 2);
}

// O gráfico das fatias: uma barra por linha, do tamanho dela diante da maior,
// com o nome à esquerda e a porcentagem à direita, em cima da barra.
static void escrever_grafico_das_fatias(const std::vector<Linha>& linhas, __int128 soma, std::string* pagina) {
  constexpr int LARGURA = 720, ALTURA_DA_LINHA = 40;
  __int128 maior = 0;
  for (const Linha& linha : linhas) maior = std::max(maior, linha.valor);
  const std::string altura = std::to_string(ALTURA_DA_LINHA * static_cast<int>(linhas.size()));
  *pagina += "<svg class=\"fatias\" viewBox=\"0 0 " + std::to_string(LARGURA) + " " + altura + "\" width=\"" +
             std::to_string(LARGURA) + "\" height=\"" + altura +
             "\" role=\"img\" aria-label=\"As fatias da soma dos positivos\">\n";
  for (size_t i = 0; i < linhas.size(); ++i) {
    const Linha& linha = linhas[i];
    const int topo = ALTURA_DA_LINHA * static_cast<int>(i);
    __int128 largura = escalar(linha.valor, maior, LARGURA);
    if (largura == 0 && linha.valor > 0) largura = 1;  // uma fatia fina ainda aparece
    *pagina += "<text x=\"0\" y=\"" + std::to_string(topo + 15) + "\">" +
               cortar_e_escapar(linha.nome, COLUNAS_NO_GRAFICO) + "</text><text class=\"parte\" x=\"" +
               std::to_string(LARGURA) + "\" y=\"" + std::to_string(topo + 15) + "\" text-anchor=\"end\">" +
               dizer_parte(linha.valor, soma) + "</text>\n";
    *pagina += "<rect class=\"" + std::string(linha.outros ? "barra outros" : "barra") + "\" x=\"0\" y=\"" +
               std::to_string(topo + 21) + "\" width=\"" + formatar_inteiro_128(largura) + "\" height=\"12\"/>\n";
  }
  *pagina += "</svg>\n";
}

// A tabela de um grupo: id, nome, valor e, nas fatias, a parte da soma;
// embaixo, a soma do grupo.
static void escrever_tabela(const GrupoDoResumo& grupo, bool com_parte, std::string_view soma_de,
                            std::string* pagina) {
  *pagina += "<table>\n<thead><tr><th class=\"n\">id</th><th>nome</th><th class=\"n\">valor</th>";
  if (com_parte) *pagina += "<th class=\"n\">parte</th>";
  *pagina += "</tr></thead>\n<tbody>\n";
  for (const Linha& linha : listar_linhas(grupo)) {
    *pagina += linha.outros ? "<tr class=\"outros\">" : "<tr>";
    *pagina += "<td class=\"n\">" + linha.id + "</td><td class=\"nome\">" +
               cortar_e_escapar(linha.nome, COLUNAS_NA_TABELA) + "</td><td class=\"n\">" +
               formatar_reais(linha.valor) + "</td>";
    if (com_parte) *pagina += "<td class=\"n\">" + dizer_parte(linha.valor, grupo.soma) + "</td>";
    *pagina += "</tr>\n";
  }
  *pagina += "</tbody>\n<tfoot><tr><td></td><td>" + std::string(soma_de) + " (" + contar_investimentos(grupo.quantos) +
             ")</td><td class=\"n\">" + formatar_reais(grupo.soma) + "</td>";
  if (com_parte) *pagina += "<td class=\"n\">" + dizer_parte(grupo.soma, grupo.soma) + "</td>";
  *pagina += "</tr></tfoot>\n</table>\n";
}

// O que um ponto da história é, para a dica da coluna dele.
static std::string descrever_ponto(const PontoDaHistoria& ponto) {
  std::string quem = ponto.versao ? "versão " + std::to_string(*ponto.versao) : "agora";
  quem += ", " + formatar_data(ponto.segundos) + ": ";
  if (!ponto.contado) return quem + "não pôde ser lida";
  return quem + formatar_reais(ponto.total) + " (" + contar_investimentos(ponto.investimentos) + ")";
}

// "+R$ 4.500", "-R$ 300", "R$ 0": quanto o total mudou.
static std::string dizer_mudanca(__int128 mudanca) {
  return (mudanca > 0 ? "+" : "") + formatar_reais(mudanca);
}

// O total ao longo do tempo: uma coluna por ponto, na ordem, do zero até o
// total (para baixo, se ele é negativo), com a escala à esquerda e a data do
// primeiro e do último embaixo. Um ponto que não pôde ser lido fica com um "?".
static void escrever_grafico_da_historia(const std::vector<PontoDaHistoria>& pontos, std::string* pagina) {
  constexpr int LARGURA = 720, ESQUERDA = 130, TOPO = 10, ALTURA = 180;
  __int128 maximo = 0, minimo = 0;
  for (const PontoDaHistoria& ponto : pontos)
    if (ponto.contado) maximo = std::max(maximo, ponto.total), minimo = std::min(minimo, ponto.total);
  const __int128 amplitude = std::max<__int128>(maximo - minimo, 1);
  const int zero = TOPO + static_cast<int>(escalar(maximo, amplitude, ALTURA));
  const int altura = TOPO + ALTURA + 30;
  *pagina += "<svg class=\"historia\" viewBox=\"0 0 " + std::to_string(LARGURA) + " " + std::to_string(altura) +
             "\" width=\"" + std::to_string(LARGURA) + "\" height=\"" + std::to_string(altura) +
             "\" role=\"img\" aria-label=\"O total ao longo do tempo\">\n";
  auto escrever_escala = [&](int y, __int128 valor) {
    *pagina += "<text x=\"" + std::to_string(ESQUERDA - 8) + "\" y=\"" + std::to_string(y + 4) +
               "\" text-anchor=\"end\">" + formatar_reais(valor) + "</text>\n";
  };
  // O zero só ganha número longe dos outros dois: perto, os textos se cobririam.
  constexpr int ENTRE_NUMEROS = 16;
  escrever_escala(TOPO, maximo);
  if (zero - TOPO >= ENTRE_NUMEROS && (minimo == 0 || TOPO + ALTURA - zero >= ENTRE_NUMEROS)) escrever_escala(zero, 0);
  if (minimo < 0) escrever_escala(TOPO + ALTURA, minimo);
  *pagina += "<line class=\"eixo\" x1=\"" + std::to_string(ESQUERDA) + "\" y1=\"" + std::to_string(zero) +
             "\" x2=\"" + std::to_string(LARGURA) + "\" y2=\"" + std::to_string(zero) + "\"/>\n";
  const int n = static_cast<int>(pontos.size()), espaco = LARGURA - ESQUERDA;
  for (int i = 0; i < n; ++i) {
    const PontoDaHistoria& ponto = pontos[static_cast<size_t>(i)];
    const int x = ESQUERDA + espaco * i / n, proximo = ESQUERDA + espaco * (i + 1) / n;
    const int folga = proximo - x >= 6 ? 2 : 0;
    const int largura = std::max(1, proximo - x - folga);
    int y = zero, altura_da_coluna = 0;
    if (ponto.contado) {
      const int ponta = TOPO + static_cast<int>(escalar(maximo - ponto.total, amplitude, ALTURA));
      y = std::min(ponta, zero);
      altura_da_coluna = std::max(ponta, zero) - y;
    } else {
      *pagina += "<text x=\"" + std::to_string(x + (proximo - x) / 2) + "\" y=\"" + std::to_string(zero - 4) +
                 "\" text-anchor=\"middle\">?</text>\n";
    }
    const std::string_view classe = !ponto.versao ? "coluna agora" : ponto.total < 0 ? "coluna negativa" : "coluna";
    *pagina += "<rect class=\"" + std::string(classe) + "\" x=\"" +
               std::to_string(x + folga / 2) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
               std::to_string(largura) + "\" height=\"" + std::to_string(altura_da_coluna) + "\"><title>" +
               descrever_ponto(ponto) + "</title></rect>\n";
  }
  const int embaixo = TOPO + ALTURA + 20;
  *pagina += "<text x=\"" + std::to_string(ESQUERDA) + "\" y=\"" + std::to_string(embaixo) + "\">" +
             formatar_data(pontos.front().segundos) + "</text>\n";
  if (n > 1)
    *pagina += "<text x=\"" + std::to_string(LARGURA) + "\" y=\"" + std::to_string(embaixo) +
               "\" text-anchor=\"end\">agora, " + formatar_data(pontos.back().segundos) + "</text>\n";
  *pagina += "</svg>\n";
}

// A seção da história: uma frase com a mudança do ponto mais velho que foi
// lido até agora, e o gráfico.
static void escrever_historia(const std::vector<PontoDaHistoria>& pontos, std::string* pagina) {
  *pagina += "<section>\n<h2>O total ao longo do tempo</h2>\n";
  const PontoDaHistoria* primeiro = nullptr;
  for (const PontoDaHistoria& ponto : pontos)
    if (ponto.contado && ponto.versao && primeiro == nullptr) primeiro = &ponto;
  const PontoDaHistoria& agora = pontos.back();
  if (pontos.size() == 1)
    *pagina += "<p>Nenhuma versão guardada ainda: cada mudança guarda a lista que ela substitui.</p>\n";
  else if (primeiro != nullptr && agora.contado)
    *pagina += "<p>" + dizer_mudanca(agora.total - primeiro->total) + " desde " +
               formatar_data(primeiro->segundos) + " (" + formatar_reais(primeiro->total) + " na versão " +
               std::to_string(*primeiro->versao) + ", " + formatar_reais(agora.total) + " agora), em " +
               std::to_string(pontos.size()) + " pontos: cada versão guardada e a lista de agora.</p>\n";
  escrever_grafico_da_historia(pontos, pagina);
  *pagina += "</section>\n";
}

// ===========================================================================
// A página

// O CSS: a página na tela, com largura de folha, e impressa em A4, com as
// cores (as barras são a informação).
constexpr std::string_view ESTILO = R"(@page { size: A4; margin: 15mm; }
body { font-family: sans-serif; color: #1b1b1b; background: #fff; max-width: 760px; margin: 2em auto; padding: 0 1em; line-height: 1.4; }
h1 { font-size: 1.6em; margin: 0; }
h2 { font-size: 1.2em; margin: 1.6em 0 .6em; padding-bottom: .2em; border-bottom: 2px solid #2e7d32; }
h3 { font-size: 1em; margin: 1.4em 0 .4em; }
.total { font-size: 2.2em; font-weight: bold; color: #2e7d32; margin: .4em 0 0; }
.nota { color: #555; font-size: .9em; }
table { border-collapse: collapse; width: 100%; }
th, td { padding: .25em .5em; border-bottom: 1px solid #ddd; text-align: left; vertical-align: top; }
th { border-bottom: 2px solid #999; }
.n { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
.nome { overflow-wrap: anywhere; }
tr.outros td { font-style: italic; }
tfoot td { font-weight: bold; border-top: 2px solid #999; border-bottom: none; }
svg { display: block; width: 100%; height: auto; max-width: 720px; }
svg text { font-family: sans-serif; font-size: 13px; fill: #1b1b1b; }
.barra, .coluna { fill: #2e7d32; }
.barra.outros { fill: #81c784; }
.coluna.agora { fill: #1b5e20; }
.coluna.negativa { fill: #c62828; }
.eixo { stroke: #999; stroke-width: 1; }
tr, svg { break-inside: avoid; }
@media print { body { margin: 0; max-width: none; padding: 0; } * { -webkit-print-color-adjust: exact; print-color-adjust: exact; } }
)";

// O que a página diz sobre o total e as porcentagens.
static std::string explicar_total(const Resumo& resumo) {
  std::string texto = contar_investimentos(resumo.quantos) + ".";
  if (resumo.fatias.quantos > 0 && resumo.fatias.soma > 0)
    texto += " As porcentagens são da soma dos valores positivos, " + formatar_reais(resumo.fatias.soma) + ".";
  if (resumo.negativos.quantos > 0)
    texto += " Os negativos (" + contar_investimentos(resumo.negativos.quantos) + ", " +
             formatar_reais(resumo.negativos.soma) + ") estão à parte.";
  return texto;
}

std::string montar_relatorio(const Resumo& resumo, const std::vector<PontoDaHistoria>& pontos, int64_t segundos) {
  const std::string data = formatar_data(segundos);
  std::string pagina = "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>Onde o dinheiro está: a lista de " + data + "</title>\n<style>\n";
  pagina += ESTILO;
  pagina += "</style>\n</head>\n<body>\n<header>\n<h1>Onde o dinheiro está</h1>\n"
            "<p class=\"nota\">A lista de investimentos como estava em " + data + ".</p>\n</header>\n";
  pagina += "<section>\n<p class=\"total\">Total: " + formatar_reais(resumo.total) + "</p>\n<p>" +
            explicar_total(resumo) + "</p>\n</section>\n";
  if (resumo.quantos == 0) {
    pagina += "<p>A lista está vazia: nenhum investimento.</p>\n";
  } else {
    pagina += "<section>\n<h2>As fatias</h2>\n";
    if (resumo.fatias.soma > 0)
      escrever_grafico_das_fatias(listar_linhas(resumo.fatias), resumo.fatias.soma, &pagina);
    else
      pagina += "<p>Nenhum valor positivo: não há fatias.</p>\n";
    pagina += "</section>\n<section>\n<h2>Os investimentos por valor</h2>\n";
    if (resumo.fatias.quantos > 0) {
      pagina += "<p class=\"nota\">Os " + std::to_string(MAIORES_NO_RESUMO) +
                " maiores, um a um, e os outros juntos; a parte de cada um é da soma dos valores "
                "positivos.</p>\n";
      escrever_tabela(resumo.fatias, true, "soma dos positivos", &pagina);
    }
    if (resumo.negativos.quantos > 0) {
      pagina += "<h3>Os negativos, à parte</h3>\n";
      escrever_tabela(resumo.negativos, false, "soma dos negativos", &pagina);
    }
    pagina += "</section>\n";
  }
  if (!pontos.empty()) escrever_historia(pontos, &pagina);
  pagina += "<footer>\n<p class=\"nota\">Feito pelo cofrali a partir do arquivo de dados e das versões "
            "guardadas dele.</p>\n</footer>\n</body>\n</html>\n";
  return pagina;
}

// ===========================================================================
// A escrita

// A página da lista do arquivo, com a data dela: a da modificação do
// arquivo, que é a do último ponto da história.
static bool montar_do_arquivo(const std::string& arquivo, std::string* pagina, size_t* quantos, std::string* erro) {
  Resumo resumo;
  std::vector<PontoDaHistoria> pontos;
  if (!resumir_investimentos(arquivo, &resumo, erro) || !ler_historia_depois_do_resumo(arquivo, resumo, &pontos, erro))
    return false;
  *pagina = montar_relatorio(resumo, pontos, pontos.back().segundos);
  *quantos = resumo.quantos;
  return true;
}

// A página inteira é montada antes de o destino ser aberto: um arquivo de
// dados que não se lê não toca nele. Ela tem o tamanho de uma página (os
// nomes são cortados), e vai de uma vez.
bool escrever_relatorio(const std::string& arquivo, const std::string& destino, size_t* quantos, std::string* erro) {
  const bool na_saida = eh_a_saida_padrao(destino);
  const std::string onde = na_saida ? "na saída padrão" : "em " + citar_caminho(destino);
  std::string pagina, motivo;
  if (!montar_do_arquivo(arquivo, &pagina, quantos, &motivo)) {
    *erro = "escrevendo o relatório " + onde + ": " + motivo + "; nada foi escrito";
    return false;
  }
  if (na_saida) {
    escrever(pagina);
    return true;
  }
  Destino aberto;
  std::vector<std::string> avisos;
  bool feito = abrir_destino(destino, lugares_do_arquivo_de_dados(arquivo, "relatorio.html"), &aberto, &motivo);
  const bool no_meio = feito && aberto.forma != Destino::Forma::trocado;
  if (feito) {
    escrever_no_destino(&aberto, pagina);
    feito = fechar_destino(&aberto, true, &avisos, &motivo);
  }
  for (const std::string& aviso : avisos) escrever_aviso("escrevendo o relatório " + onde + ": " + aviso);
  if (!feito)
    *erro = "escrevendo o relatório " + onde + ": " + motivo +
            (no_meio ? "; o que já foi escrito nele pode ter ficado pela metade" : "; ele ficou como estava");
  return feito;
}
