// COFRALI: a nota de cada versão e a caminhada de desfazer e refazer.
#include "app_versoes_notas.h"

#include "app_escritor.h"
#include "app_tabela.h"
#include "app_texto.h"

#include <cerrno>
#include <charconv>
#include <string_view>
#include <vector>

namespace {
// Cada verbo nas duas formas em que as mensagens o dizem.
struct Verbo {
  std::string_view infinitivo, passado;
};
}  // namespace

static constexpr Verbo VERBOS[] = {
    {"criar", "criou"},         {"alterar", "alterou"},   {"excluir", "excluiu"},
    {"importar", "importou"},   {"desfazer", "desfez"},   {"refazer", "refez"},
    {"restaurar", "restaurou"}, {"gravar", "gravou"},
};

static const Verbo* achar_verbo(std::string_view infinitivo) {
  for (const Verbo& verbo : VERBOS)
    if (verbo.infinitivo == infinitivo) return &verbo;
  return nullptr;
}

static std::string juntar(std::string_view verbo, const std::string& resto) {
  return resto.empty() ? std::string(verbo) : std::string(verbo) + " " + resto;
}

std::string dizer_no_passado(const OQueVeioDepois& depois) {
  const Verbo* verbo = achar_verbo(depois.verbo);
  return verbo == nullptr ? "mudou por fora" : juntar(verbo->passado, depois.resto);
}

std::string dizer_no_infinitivo(const OQueVeioDepois& depois) {
  const Verbo* verbo = achar_verbo(depois.verbo);
  return verbo == nullptr ? "" : juntar(verbo->infinitivo, depois.resto);
}

OQueVeioDepois descrever_mudanca(const Mudanca& mudanca, const Feito& feito) {
  // O nome vai citado e, se enorme, cortado: a nota fica pequena.
  const std::string nome = resumir_digitado(feito.investimento.nome);
  if (std::holds_alternative<Criar>(mudanca)) return {"criar", nome};
  if (std::holds_alternative<Editar>(mudanca)) return {"alterar", feito.nome_antes};
  if (std::holds_alternative<Excluir>(mudanca)) return {"excluir", nome};
  if (std::holds_alternative<Importar>(mudanca)) return {"importar", contar_investimentos(feito.quantos)};
  if (const Restaurar* restaurar = std::get_if<Restaurar>(&mudanca)) {
    switch (restaurar->passo) {
      case Restaurar::Passo::desfazer: return {"desfazer", {}};
      case Restaurar::Passo::refazer: return {"refazer", {}};
      case Restaurar::Passo::restaurar: return {"restaurar", "a versão " + std::to_string(restaurar->ordem)};
    }
  }
  return {"gravar", "os investimentos de exemplo"};
}

std::string nomear_nota(const std::string& nome_da_versao) {
  std::string_view base = nome_da_versao;
  if (base.ends_with(".json")) base.remove_suffix(5);
  return std::string(base) + ".sobre";
}

// Um arquivo pequeno do programa, por cima do que houver com o nome.
static Erro gravar_pequeno(const Diretorio& versoes, const std::string& nome, const std::string& conteudo) {
  Identidade no_lugar;
  if (Erro falha = sistema().identificar_no_diretorio(versoes, nome, &no_lugar)) return falha;
  ArquivoNovo novo;
  if (Erro falha = criar_arquivo_novo(versoes, false, &novo)) return falha;
  escrever_no_arquivo_novo(&novo, conteudo);
  std::string ignorado;  // sem original, não há dono a manter
  Erro falha = terminar_arquivo_novo(&novo, -1, Identidade{}, &ignorado);
  if (!falha) {
    Troca troca = trocar_pelo_arquivo_novo(&novo, nome, no_lugar.existe, [] { return true; });
    if (troca.fim == Troca::mudou_por_fora) falha = Erro{EEXIST, {}};
    else if (troca.fim == Troca::falhou) falha = std::move(troca.erro);
  }
  if (falha) (void)descartar_arquivo_novo(&novo);
  return falha;
}

// O conteúdo de um arquivo pequeno do programa, só se é um arquivo comum de
// um dono de confiança; um grande demais não é dele.
static bool ler_pequeno(const Diretorio& versoes, const std::string& nome, const Identidade& arquivo,
                        std::string* conteudo) {
  constexpr size_t LIMITE = 1 << 16;
  Descritor aberto;
  Identidade identidade;
  if (sistema().abrir_no_diretorio(versoes, nome, &aberto) || sistema().identificar_aberto(aberto.numero, &identidade) ||
      conferir_dono_da_versao(identidade, arquivo) || identidade.tamanho > static_cast<int64_t>(LIMITE))
    return false;
  conteudo->resize(LIMITE);
  size_t ao_todo = 0, lidos = 0;
  do {
    if (sistema().ler_pedaco(aberto.numero, conteudo->data() + ao_todo, LIMITE - ao_todo, &lidos)) return false;
    ao_todo += lidos;
  } while (lidos > 0 && ao_todo < LIMITE);
  conteudo->resize(ao_todo);
  return true;
}

// Cada linha "chave valor" do conteúdo, na ordem.
static std::vector<std::pair<std::string_view, std::string_view>> separar_linhas(std::string_view conteudo) {
  std::vector<std::pair<std::string_view, std::string_view>> linhas;
  while (!conteudo.empty()) {
    size_t fim = conteudo.find('\n');
    std::string_view linha = conteudo.substr(0, fim);
    conteudo.remove_prefix(fim == std::string_view::npos ? conteudo.size() : fim + 1);
    size_t espaco = linha.find(' ');
    if (espaco == std::string_view::npos) linhas.emplace_back(linha, std::string_view{});
    else linhas.emplace_back(linha.substr(0, espaco), linha.substr(espaco + 1));
  }
  return linhas;
}

template <typename Numero>
static bool ler_numero(std::string_view texto, Numero* numero) {
  auto lido = std::from_chars(texto.data(), texto.data() + texto.size(), *numero);
  return lido.ec == std::errc() && lido.ptr == texto.data() + texto.size() && !texto.empty();
}

// O total tem 128 bits, que std::from_chars não lê.
static bool ler_total(std::string_view texto, __int128* total) {
  bool negativo = texto.starts_with('-');
  if (negativo) texto.remove_prefix(1);
  if (texto.empty() || texto.size() > 38) return false;
  __int128 valor = 0;
  for (char c : texto) {
    if (c < '0' || c > '9') return false;
    valor = valor * 10 + (c - '0');
  }
  *total = negativo ? -valor : valor;
  return true;
}

// "investimentos 3\ntotal 60\n", a conta de uma lista.
static std::string escrever_conta(size_t investimentos, __int128 total) {
  return "investimentos " + std::to_string(investimentos) + "\ntotal " + formatar_inteiro_128(total) + "\n";
}

// O que distingue uma versão de um arquivo, numa linha: o volume, o número
// (as duas partes), o tamanho e as datas de modificação e de mudança.
static std::string escrever_identidade(const Identidade& identidade) {
  return std::to_string(identidade.dispositivo) + " " + std::to_string(identidade.numero) + " " +
         std::to_string(identidade.numero_alto) + " " + std::to_string(identidade.tamanho) + " " +
         std::to_string(identidade.modificado) + " " + std::to_string(identidade.mudado);
}

static bool ler_identidade(std::string_view texto, Identidade* identidade) {
  *identidade = {};
  identidade->existe = true;
  std::string_view partes[6];
  for (std::string_view& parte : partes) {
    size_t espaco = texto.find(' ');
    parte = texto.substr(0, espaco);
    texto.remove_prefix(espaco == std::string_view::npos ? texto.size() : espaco + 1);
  }
  return texto.empty() && ler_numero(partes[0], &identidade->dispositivo) &&
         ler_numero(partes[1], &identidade->numero) && ler_numero(partes[2], &identidade->numero_alto) &&
         ler_numero(partes[3], &identidade->tamanho) && ler_numero(partes[4], &identidade->modificado) &&
         ler_numero(partes[5], &identidade->mudado);
}

Erro gravar_nota(const Diretorio& versoes, const std::string& nome_da_versao, const Nota& nota) {
  std::string conteudo;
  if (nota.investimentos) conteudo += escrever_conta(*nota.investimentos, nota.total);
  conteudo += "depois " + nota.depois.verbo + "\n";
  if (!nota.depois.resto.empty()) conteudo += "resto " + nota.depois.resto + "\n";
  if (nota.investimentos && nota.validada) conteudo += "validada " + escrever_identidade(*nota.validada) + "\n";
  return gravar_pequeno(versoes, nomear_nota(nome_da_versao), conteudo);
}

bool ler_nota(const Diretorio& versoes, const std::string& nome_da_versao, const Identidade& arquivo, Nota* nota) {
  std::string conteudo;
  if (!ler_pequeno(versoes, nomear_nota(nome_da_versao), arquivo, &conteudo)) return false;
  *nota = {};
  size_t investimentos = 0;
  bool com_investimentos = false, com_total = false;
  Identidade validada;
  bool com_validada = false;
  for (const auto& [chave, valor] : separar_linhas(conteudo)) {
    if (chave == "investimentos") com_investimentos = ler_numero(valor, &investimentos);
    else if (chave == "total") com_total = ler_total(valor, &nota->total);
    else if (chave == "depois") nota->depois.verbo = valor;
    else if (chave == "resto") nota->depois.resto = valor;
    else if (chave == "validada") com_validada = ler_identidade(valor, &validada);
  }
  if (com_investimentos && com_total) nota->investimentos = investimentos;
  else nota->total = 0;
  // Sem a conta, a identidade não diz nada: a versão é lida de novo.
  if (nota->investimentos && com_validada) nota->validada = validada;
  return true;
}

bool nota_valida_a_versao(const Nota& nota, const Identidade& versao) {
  return nota.investimentos && nota.validada && versao.existe && mesma_versao(*nota.validada, versao);
}

static const std::string NOME_DA_CAMINHADA = "caminhada";

Erro gravar_caminhada(const Diretorio& versoes, const Caminhada& caminhada) {
  const Identidade& arquivo = caminhada.arquivo;
  std::string conteudo = "topo " + std::to_string(caminhada.topo) + "\nposicao " + std::to_string(caminhada.posicao) +
                         "\nanda " + (caminhada.anda ? "1" : "0") + "\ndispositivo " +
                         std::to_string(arquivo.dispositivo) + "\nnumero " + std::to_string(arquivo.numero) +
                         "\nnumero_alto " + std::to_string(arquivo.numero_alto) + "\ntamanho " +
                         std::to_string(arquivo.tamanho) + "\nmodificado " + std::to_string(arquivo.modificado) + "\n";
  if (caminhada.com_mudado) conteudo += "mudado " + std::to_string(arquivo.mudado) + "\n";
  if (caminhada.investimentos) conteudo += escrever_conta(*caminhada.investimentos, caminhada.total);
  return gravar_pequeno(versoes, NOME_DA_CAMINHADA, conteudo);
}

bool ler_caminhada(const Diretorio& versoes, const Identidade& arquivo, Caminhada* caminhada) {
  std::string conteudo;
  if (!ler_pequeno(versoes, NOME_DA_CAMINHADA, arquivo, &conteudo)) return false;
  *caminhada = {};
  caminhada->arquivo.existe = true;
  int lidas = 0;
  size_t investimentos = 0;
  bool com_investimentos = false, com_total = false;
  for (const auto& [chave, valor] : separar_linhas(conteudo)) {
    Identidade& lido = caminhada->arquivo;
    // A data de mudança e a conta vêm depois das outras, e só numa caminhada
    // gravada por quem as conhece.
    if (chave == "mudado") {
      caminhada->com_mudado = ler_numero(valor, &lido.mudado);
      continue;
    }
    if (chave == "investimentos" || chave == "total") {
      if (chave == "investimentos") com_investimentos = ler_numero(valor, &investimentos);
      else com_total = ler_total(valor, &caminhada->total);
      continue;
    }
    bool certo = false;
    if (chave == "topo") certo = ler_numero(valor, &caminhada->topo);
    else if (chave == "posicao") certo = ler_numero(valor, &caminhada->posicao);
    else if (chave == "anda") {
      certo = valor == "1" || valor == "0";
      caminhada->anda = valor == "1";
    }
    else if (chave == "dispositivo") certo = ler_numero(valor, &lido.dispositivo);
    else if (chave == "numero") certo = ler_numero(valor, &lido.numero);
    else if (chave == "numero_alto") certo = ler_numero(valor, &lido.numero_alto);
    else if (chave == "tamanho") certo = ler_numero(valor, &lido.tamanho);
    else if (chave == "modificado") certo = ler_numero(valor, &lido.modificado);
    if (!certo) return false;
    ++lidas;
  }
  if (com_investimentos && com_total) caminhada->investimentos = investimentos;
  else caminhada->total = 0;
  return lidas == 8;
}

bool caminhada_conta_o_arquivo(const Caminhada& caminhada, const Identidade& antes_do_link) {
  return caminhada.com_mudado && caminhada.investimentos && antes_do_link.existe &&
         mesma_versao(caminhada.arquivo, antes_do_link);
}

bool caminhada_vale(const Caminhada& caminhada, const Identidade& atual) {
  const Identidade& depois = caminhada.arquivo;
  return atual.existe && atual.dispositivo == depois.dispositivo && atual.numero == depois.numero &&
         atual.numero_alto == depois.numero_alto && atual.tamanho == depois.tamanho &&
         atual.modificado == depois.modificado;
}

void anotar_e_podar(const VersaoGuardada& guardada, const Mudanca& mudanca, const Feito& feito,
                    const Identidade& lida, const Identidade& depois, const std::string& gravando,
                    std::vector<std::string>* avisos) {
  const Diretorio& versoes = guardada.versoes;
  Nota nota{feito.quantos_antes, feito.total_antes, descrever_mudanca(mudanca, feito), {}};
  // A versão é o próprio arquivo que a gravação leu e validou inteiro (a
  // conta é dele), com um nome a mais, sem mudança desde a leitura: a troca
  // só mudou a data de mudança dela, e a nota a guarda como está agora.
  Identidade versao;
  if (nota.investimentos && guardada.ligada &&
      !sistema().identificar_no_diretorio(versoes, guardada.atual, &versao) && mesmo_arquivo(versao, lida) &&
      versao.tamanho == lida.tamanho && versao.modificado == lida.modificado)
    nota.validada = versao;
  if (Erro falha = gravar_nota(versoes, guardada.atual, nota))
    avisos->push_back(gravando + "a nota da versão " + std::to_string(guardada.ordem) + " não pôde ser gravada (" +
                      descrever(falha) + "); --versoes a lerá inteira");
  const Restaurar* restaurar = std::get_if<Restaurar>(&mudanca);
  if (restaurar != nullptr && depois.existe) {
    Caminhada caminhada;
    caminhada.anda = restaurar->passo != Restaurar::Passo::restaurar;
    caminhada.topo = restaurar->topo != 0 ? restaurar->topo : guardada.ordem;
    caminhada.posicao = restaurar->ordem;
    caminhada.arquivo = depois;
    caminhada.com_mudado = true;
    caminhada.investimentos = feito.quantos;
    caminhada.total = feito.total;
    if (Erro falha = gravar_caminhada(versoes, caminhada))
      avisos->push_back(gravando + "onde a caminhada de desfazer está não pôde ser gravado (" + descrever(falha) +
                        "); o próximo --desfazer recomeça da versão mais nova");
  }
  uint64_t de = 0, ate = 0;
  Caminhada caminhada;
  if (ler_caminhada(versoes, lida, &caminhada) && caminhada.anda && caminhada_vale(caminhada, depois))
    de = caminhada.posicao, ate = caminhada.topo;
  podar_versoes(versoes, lida, depois.tamanho, de, ate);
}
