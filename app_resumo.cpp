// COFRALI: onde o dinheiro está: o resumo da lista e o total ao longo das
// versões.
//
// O resumo é uma passada pela leitura em partes (app_partes.h): cada parte
// conta e soma o seu pedaço e guarda só os MAIORES_NO_RESUMO maiores dele em
// cada grupo; na vez do pedaço, os dele disputam um lugar entre os maiores
// de todo o arquivo. Assim um milhão de registros nunca fica na memória,
// só 15 de cada grupo em cada parte.
#include "app_resumo.h"

#include "app_arquivo.h"
#include "app_arquivo_leitura.h"
#include "app_sistema.h"

#include <algorithm>
#include <ctime>

// O tamanho de um valor, sem o sinal: o de INT64_MIN não cabe num int64_t.
static uint64_t medir_absoluto(int64_t valor) {
  return valor < 0 ? 0 - static_cast<uint64_t>(valor) : static_cast<uint64_t>(valor);
}

// Põe o investimento entre os maiores do grupo, se ele cabe lá. Num empate
// de valores, quem veio antes no arquivo fica antes: ele entra depois dos
// iguais a ele, e quem chama entrega os investimentos na ordem do arquivo.
static void disputar_lugar(GrupoDoResumo* grupo, Investimento& investimento) {
  std::vector<Investimento>& maiores = grupo->maiores;
  const uint64_t absoluto = medir_absoluto(investimento.valor);
  // O caso de quase todos os registros de uma lista grande: menor que o
  // último dos maiores, e nada a fazer.
  if (maiores.size() == MAIORES_NO_RESUMO && absoluto <= medir_absoluto(maiores.back().valor)) return;
  auto antes = [](uint64_t valor, const Investimento& outro) { return valor > medir_absoluto(outro.valor); };
  auto lugar = std::upper_bound(maiores.begin(), maiores.end(), absoluto, antes);
  if (maiores.size() == MAIORES_NO_RESUMO) maiores.pop_back();
  investimento.outros.clear();  // os membros a mais não aparecem em resumo nenhum
  maiores.insert(lugar, std::move(investimento));
}

namespace {
// O que uma parte junta de um pedaço, e o arquivo inteiro no fim.
struct Grupos {
  GrupoDoResumo fatias, negativos;
};
}  // namespace

static void contar_no_resumo(Grupos& grupos, Investimento& investimento) {
  GrupoDoResumo& grupo = investimento.valor < 0 ? grupos.negativos : grupos.fatias;
  ++grupo.quantos;
  grupo.soma += investimento.valor;
  disputar_lugar(&grupo, investimento);
}

// O grupo de um pedaço, depois dos pedaços anteriores: os maiores dele vêm do
// maior para o menor e, nos empates, na ordem do arquivo, que é a ordem em
// que eles disputam o lugar.
static void juntar_grupo(GrupoDoResumo& parte, GrupoDoResumo* todos) {
  todos->quantos += parte.quantos;
  todos->soma += parte.soma;
  for (Investimento& investimento : parte.maiores) disputar_lugar(todos, investimento);
}

static void fechar_grupo(GrupoDoResumo* grupo) {
  grupo->soma_dos_outros = grupo->soma;
  for (const Investimento& investimento : grupo->maiores) grupo->soma_dos_outros -= investimento.valor;
}

bool resumir_investimentos(const std::string& arquivo, Resumo* resumo, std::string* erro) {
  Grupos todos;
  PassadaEmPartes passada = dividir_em_partes(
      &todos, [](Grupos& parte, Investimento& investimento) { contar_no_resumo(parte, investimento); },
      [&todos](Grupos& parte) {
        juntar_grupo(parte.fatias, &todos.fatias);
        juntar_grupo(parte.negativos, &todos.negativos);
        parte = {};
      });
  if (!percorrer_investimentos_em_partes(arquivo, {&passada.leitura}, erro)) return false;
  fechar_grupo(&todos.fatias);
  fechar_grupo(&todos.negativos);
  *resumo = Resumo{};
  resumo->quantos = todos.fatias.quantos + todos.negativos.quantos;
  resumo->total = todos.fatias.soma + todos.negativos.soma;
  resumo->fatias = std::move(todos.fatias);
  resumo->negativos = std::move(todos.negativos);
  return true;
}

// ===========================================================================
// O total ao longo das versões

namespace {
struct Conta {
  size_t investimentos = 0;
  __int128 total = 0;
};
}  // namespace

// A data da lista de agora: a modificação do arquivo (ou agora, se ele ainda
// não existe, como a versão que se guardaria dele).
static bool datar_a_lista_de_agora(const std::string& arquivo, PontoDaHistoria* agora, std::string* erro) {
  Identidade identidade;
  if (Erro falha = sistema().identificar_caminho(arquivo, &identidade)) {
    *erro = contexto("lendo", arquivo) + descrever(falha);
    return false;
  }
  agora->segundos =
      identidade.existe ? segundos_da_modificacao(identidade) : static_cast<int64_t>(std::time(nullptr));
  return true;
}

// A conta da lista de agora, lida do arquivo.
static bool contar_a_lista_de_agora(const std::string& arquivo, PontoDaHistoria* agora, std::string* erro) {
  Conta conta;
  PassadaEmPartes passada = dividir_em_partes(
      &conta,
      [](Conta& parte, const Investimento& investimento) {
        ++parte.investimentos;
        parte.total += investimento.valor;
      },
      [&conta](Conta& parte) {
        conta.investimentos += parte.investimentos;
        conta.total += parte.total;
        parte = {};
      });
  passada.leitura.nomes_por_pedaco = 0;  // a conta só precisa dos valores
  if (!percorrer_investimentos_em_partes(arquivo, {&passada.leitura}, erro)) return false;
  agora->contado = true;
  agora->investimentos = conta.investimentos;
  agora->total = conta.total;
  return true;
}

// As versões, da mais velha para a mais nova, e por último a lista de agora,
// contada do arquivo ou, se quem chama já o resumiu, do `resumo`.
static bool ler_historia(const std::string& arquivo, const Resumo* resumo, std::vector<PontoDaHistoria>* pontos,
                         std::string* erro) {
  HistoriaDoArquivo historia;
  if (!listar_versoes_do_arquivo(arquivo, true, &historia, erro)) return false;
  PontoDaHistoria agora;
  if (!datar_a_lista_de_agora(arquivo, &agora, erro)) return false;
  if (resumo != nullptr) {
    agora.contado = true;
    agora.investimentos = resumo->quantos;
    agora.total = resumo->total;
  } else if (!contar_a_lista_de_agora(arquivo, &agora, erro)) {
    return false;
  }
  pontos->clear();
  for (auto versao = historia.versoes.rbegin(); versao != historia.versoes.rend(); ++versao) {
    PontoDaHistoria ponto;
    ponto.versao = versao->versao.ordem;
    ponto.segundos = versao->versao.segundos;
    ponto.contado = versao->contada;
    ponto.investimentos = versao->contada ? versao->investimentos : 0;
    ponto.total = versao->contada ? versao->total : 0;
    pontos->push_back(ponto);
  }
  pontos->push_back(agora);
  return true;
}

bool ler_historia_dos_totais(const std::string& arquivo, std::vector<PontoDaHistoria>* pontos, std::string* erro) {
  return ler_historia(arquivo, nullptr, pontos, erro);
}

bool ler_historia_depois_do_resumo(const std::string& arquivo, const Resumo& resumo,
                                   std::vector<PontoDaHistoria>* pontos, std::string* erro) {
  return ler_historia(arquivo, &resumo, pontos, erro);
}
