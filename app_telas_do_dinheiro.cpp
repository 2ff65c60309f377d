// COFRALI: as telas de onde o dinheiro está, --resumo e --historico.
//
// As duas são linhas de colunas (a primeira, o nome, cortada com "…" se não
// cabe) seguidas de uma barra que fica com o resto da largura. Os dados vêm
// prontos de app_resumo; aqui só se decide a largura e se escreve.
#include "app_telas_do_dinheiro.h"

#include "app_resumo.h"
#include "app_tabela.h"
#include "app_texto.h"
#include "app_versoes.h"
#include "utilidades.h"
#include "utilidades_console.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

// Mais que isso não é uma janela, é um COLUMNS errado; e as contas das barras
// ficam longe de dar a volta em 128 bits.
constexpr size_t LARGURA_MAXIMA = 10000;

size_t decidir_largura_da_tela() {
  if (std::optional<size_t> janela = medir_janela_do_terminal()) return std::min(*janela, LARGURA_MAXIMA);
  int64_t colunas = 0;
  const char* pedida = std::getenv("COLUMNS");
  if (pedida != nullptr && converter_inteiro(pedida, &colunas) == Conversao::ok && colunas > 0)
    return std::min(static_cast<size_t>(colunas), LARGURA_MAXIMA);
  return 80;
}

std::string desenhar_barra(unsigned __int128 valor, unsigned __int128 maior, size_t colunas) {
  static constexpr std::array<std::string_view, 8> OITAVOS = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
  // Os dois divididos pelo mesmo tanto: a barra é a mesma, e valor * colunas
  // * 16 cabe em 128 bits.
  while (maior >> 100 != 0) valor >>= 1, maior >>= 1;
  const unsigned __int128 oitavos = (valor * colunas * 16 + maior) / (2 * maior);
  std::string barra;
  for (unsigned __int128 i = 0; i < oitavos / 8; ++i) barra += "█";
  barra += OITAVOS[static_cast<size_t>(oitavos % 8)];
  return barra;
}

namespace {
// Uma linha de uma das telas: as células (a primeira pode ser cortada) e a
// barra, do tamanho de `barra` (um valor absoluto), vermelha se `negativa`.
struct LinhaDaTela {
  std::vector<std::string> celulas;
  unsigned __int128 barra = 0;
  bool negativa = false;
};

// Onde cada coluna fica: a largura de cada célula (a primeira já cortada),
// quais vão à direita, e as colunas da barra, na escala da maior.
struct Disposicao {
  std::vector<size_t> larguras;
  std::vector<bool> a_direita;
  size_t colunas_da_barra = 0;
  unsigned __int128 maior_barra = 0;
};
}  // namespace

constexpr std::string_view ENTRE_COLUNAS = "  ";

// O primeiro nome fica com até NOME_ANTES_DA_BARRA colunas antes que a barra
// ganhe as suas BARRA_MINIMA; só depois o nome cresce até caber inteiro, e
// o que sobra é da barra. Numa tela estreita, o nome diz mais que a barra.
// Se nem as outras colunas cabem (os valores de 64 bits numa tela de 40),
// o nome ainda fica com NOME_MINIMO e a linha passa da largura: sem o nome,
// a linha não diria de quem é o valor.
constexpr size_t NOME_ANTES_DA_BARRA = 10, BARRA_MINIMA = 8, NOME_MINIMO = 5;

static Disposicao dispor_linhas(const std::vector<LinhaDaTela>& linhas, std::vector<bool> a_direita, size_t largura) {
  Disposicao disposicao;
  disposicao.a_direita = std::move(a_direita);
  disposicao.larguras.assign(disposicao.a_direita.size(), 0);
  for (const LinhaDaTela& linha : linhas) {
    for (size_t i = 0; i < linha.celulas.size(); ++i)
      disposicao.larguras[i] = std::max(disposicao.larguras[i], medir_largura(linha.celulas[i]));
    disposicao.maior_barra = std::max(disposicao.maior_barra, linha.barra);
  }
  size_t fixas = 0;
  for (size_t i = 1; i < disposicao.larguras.size(); ++i) fixas += ENTRE_COLUNAS.size() + disposicao.larguras[i];
  fixas += ENTRE_COLUNAS.size();  // antes da barra
  const size_t livres = largura > fixas ? largura - fixas : 0;
  const size_t inteiro = disposicao.larguras[0];
  size_t nome = std::min({inteiro, NOME_ANTES_DA_BARRA, livres});
  const size_t barra = std::min(BARRA_MINIMA, livres - nome);
  nome += std::min(inteiro - nome, livres - nome - barra);
  disposicao.larguras[0] = std::max(nome, std::min(inteiro, NOME_MINIMO));
  disposicao.colunas_da_barra = disposicao.maior_barra == 0 ? 0 : livres - nome;
  return disposicao;
}

static void acrescentar_celula(const std::string& texto, size_t largura, bool a_direita, std::string* saida) {
  const std::string espacos(largura - std::min(largura, medir_largura(texto)), ' ');
  if (a_direita) saida->append(espacos).append(texto);
  else saida->append(texto).append(espacos);
}

static std::string escrever_linhas(const std::vector<LinhaDaTela>& linhas, const Disposicao& disposicao) {
  std::string saida;
  for (const LinhaDaTela& linha : linhas) {
    const size_t antes = saida.size();
    for (size_t i = 0; i < linha.celulas.size(); ++i) {
      if (i > 0) saida += ENTRE_COLUNAS;
      const std::string& celula = linha.celulas[i];
      acrescentar_celula(i == 0 ? cortar_na_largura(celula, disposicao.larguras[0]) : celula,
                         disposicao.larguras[i], disposicao.a_direita[i], &saida);
    }
    std::string barra;
    if (disposicao.colunas_da_barra > 0 && linha.barra > 0)
      barra = desenhar_barra(linha.barra, disposicao.maior_barra, disposicao.colunas_da_barra);
    if (!barra.empty()) {
      saida.append(ENTRE_COLUNAS).append(linha.negativa ? pintar_de_vermelho(barra) : pintar_de_verde(barra));
    } else {
      // Sem barra, a linha acaba na última célula, sem espaços no fim.
      while (saida.size() > antes && saida.back() == ' ') saida.pop_back();
    }
    saida += '\n';
  }
  return saida;
}

static unsigned __int128 medir_absoluto(__int128 valor) {
  return valor < 0 ? -static_cast<unsigned __int128>(valor) : static_cast<unsigned __int128>(valor);
}

// ===========================================================================
// --resumo

// A porcentagem da soma dos positivos; sem soma positiva, não há de que ser
// parte.
static std::string dizer_parte(__int128 valor, __int128 soma_dos_positivos) {
  return soma_dos_positivos > 0 ? formatar_porcentagem(valor, soma_dos_positivos) : "—";
}

// As linhas de um grupo: os maiores, cada um com a barra, e os outros juntos,
// sem barra (a soma deles pode passar do maior, e a escala é a dele).
static void montar_linhas_do_grupo(const GrupoDoResumo& grupo, __int128 soma_dos_positivos,
                                   std::vector<LinhaDaTela>* linhas) {
  std::string rascunho;
  for (const Investimento& investimento : grupo.maiores) {
    size_t largura = 0;
    LinhaDaTela linha;
    linha.celulas = {std::string(escapar_nome_se_preciso(investimento.nome, &rascunho, &largura)),
                     formatar_reais(investimento.valor), dizer_parte(investimento.valor, soma_dos_positivos)};
    linha.barra = medir_absoluto(investimento.valor);
    linha.negativa = investimento.valor < 0;
    linhas->push_back(std::move(linha));
  }
  const size_t outros = grupo.quantos - grupo.maiores.size();
  if (outros > 0)
    linhas->push_back({{"outros (" + contar_investimentos(outros) + ")", formatar_reais(grupo.soma_dos_outros),
                        dizer_parte(grupo.soma_dos_outros, soma_dos_positivos)},
                       0,
                       false});
}

bool mostrar_resumo(const std::string& arquivo, std::string* erro) {
  Resumo resumo;
  if (!resumir_investimentos(arquivo, &resumo, erro)) return false;
  if (resumo.quantos == 0) {
    escrever("nenhum investimento na lista\n");
    return true;
  }
  const __int128 positivos = resumo.fatias.soma;
  std::vector<LinhaDaTela> fatias, negativos;
  montar_linhas_do_grupo(resumo.fatias, positivos, &fatias);
  montar_linhas_do_grupo(resumo.negativos, positivos, &negativos);
  // As duas listas nas mesmas colunas e na mesma escala: uma barra vermelha
  // do mesmo tamanho de uma verde é o mesmo dinheiro.
  std::vector<LinhaDaTela> todas = fatias;
  todas.insert(todas.end(), negativos.begin(), negativos.end());
  const Disposicao disposicao = dispor_linhas(todas, {false, true, true}, decidir_largura_da_tela());

  verde(contar_investimentos(resumo.quantos) + ", total " + formatar_reais(resumo.total));
  std::string saida;
  if (positivos == 0) saida += "sem valores positivos, não há porcentagens\n";
  else if (resumo.negativos.quantos > 0)
    saida += "as porcentagens são da soma dos positivos, " + formatar_reais(positivos) + "\n";
  if (!fatias.empty()) saida.append("\n").append(escrever_linhas(fatias, disposicao));
  if (!negativos.empty())
    saida += "\nnegativos: " + contar_investimentos(resumo.negativos.quantos) + ", soma " +
             formatar_reais(resumo.negativos.soma) + "\n" + escrever_linhas(negativos, disposicao);
  escrever(saida);
  return true;
}

// ===========================================================================
// --historico

// "02/01/2027", o dia de "02/01/2027 03:04:05".
static std::string formatar_dia(int64_t segundos) {
  const std::string data = formatar_data(segundos);
  return data.substr(0, data.find(' '));
}

bool mostrar_historico(const std::string& arquivo, std::string* erro) {
  std::vector<PontoDaHistoria> pontos;
  if (!ler_historia_dos_totais(arquivo, &pontos, erro)) return false;
  std::vector<LinhaDaTela> linhas;
  for (const PontoDaHistoria& ponto : pontos) {
    LinhaDaTela linha;
    linha.celulas = {ponto.versao ? "versão " + std::to_string(*ponto.versao) : "agora", formatar_data(ponto.segundos),
                     ponto.contado ? contar_investimentos(ponto.investimentos) : "?",
                     ponto.contado ? formatar_reais(ponto.total) : "?"};
    if (ponto.contado) {
      linha.barra = medir_absoluto(ponto.total);
      linha.negativa = ponto.total < 0;
    }
    linhas.push_back(std::move(linha));
  }
  const Disposicao disposicao = dispor_linhas(linhas, {false, false, false, true}, decidir_largura_da_tela());
  std::string saida = escrever_linhas(linhas, disposicao);
  // A diferença vai da mais velha que se pôde contar até a lista de agora.
  const PontoDaHistoria& agora = pontos.back();
  auto mais_velha = std::find_if(pontos.begin(), pontos.end() - 1, [](const PontoDaHistoria& p) { return p.contado; });
  if (mais_velha != pontos.end() - 1) {
    const __int128 diferenca = agora.total - mais_velha->total;
    saida.append(diferenca > 0 ? "\n+" : "\n")
        .append(formatar_reais(diferenca))
        .append(" desde ")
        .append(formatar_dia(mais_velha->segundos))
        .append("\n");
  }
  escrever(saida);
  for (const PontoDaHistoria& ponto : pontos)
    if (!ponto.contado)
      escrever_aviso("a versão " + std::to_string(*ponto.versao) + " não é uma lista que se leia; fica sem o total");
  return true;
}
