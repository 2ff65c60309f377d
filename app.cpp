// COFRALI: o gerenciador de investimentos.
//
// O arquivo se lê de cima para baixo: primeiro o texto (UTF-8, escapes,
// números digitados), depois o arquivo de dados (escrita canônica, leitura
// geral, leitura rápida da forma canônica, gravação atômica), a tabela, as
// telas, as ações do menu, a música de fundo e, por último, o laço do
// programa.
#include "app.h"

#include "utilidades.h"

#include <simdjson.h>
#include <utf8proc.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <mmsystem.h>
#else
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sndfile.h>
#endif

// ===========================================================================
// Texto
//
// Todo texto do programa é UTF-8. Os nomes vindos do arquivo já foram
// validados pelo leitor de JSON e as linhas digitadas são validadas ao serem
// lidas; ainda assim as funções daqui não confiam nisso: um byte inválido
// vira um escape \xhh em vez de seguir para o terminal.

// Decodifica o caractere em texto[*pos] e avança *pos. Um byte que não começa
// um caractere UTF-8 válido devolve -1 e avança um byte só.
static int32_t decodificar_caractere(std::string_view texto, size_t* pos) {
  utf8proc_int32_t caractere;
  auto tamanho = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(texto.data() + *pos),
                                  static_cast<utf8proc_ssize_t>(texto.size() - *pos), &caractere);
  if (tamanho <= 0) {
    ++*pos;
    return -1;
  }
  *pos += static_cast<size_t>(tamanho);
  return caractere;
}

// O primeiro byte que não faz parte de um caractere UTF-8 válido.
static size_t achar_utf8_invalido(std::string_view texto) {
  for (size_t pos = 0; pos < texto.size();) {
    size_t inicio = pos;
    if (static_cast<unsigned char>(texto[pos]) < 0x80) ++pos;
    else if (decodificar_caractere(texto, &pos) < 0) return inicio;
  }
  return texto.size();
}

static bool eh_utf8_valido(std::string_view texto) { return achar_utf8_invalido(texto) == texto.size(); }

// Não imprimíveis são os controles, formatos, substitutos, uso privado, não
// atribuídos e os separadores (menos o espaço ASCII): nenhum deles pode chegar
// cru ao terminal.
static bool eh_imprimivel(int32_t caractere) {
  if (caractere >= 0x20 && caractere < 0x7f) return true;
  switch (utf8proc_category(caractere)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS:
      return false;
    default:
      return true;
  }
}

static void acrescentar_hexadecimal(std::string* saida, uint32_t numero, int digitos) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (int i = digitos - 1; i >= 0; --i) saida->push_back(HEX[(numero >> (4 * i)) & 0xf]);
}

static void acrescentar_escape(std::string* saida, uint32_t caractere) {
  if (caractere <= 0xff) {
    saida->append("\\x");
    acrescentar_hexadecimal(saida, caractere, 2);
  } else if (caractere <= 0xffff) {
    saida->append("\\u");
    acrescentar_hexadecimal(saida, caractere, 4);
  } else {
    saida->append("\\U");
    acrescentar_hexadecimal(saida, caractere, 8);
  }
}

// Escreve o texto com escapes para o que não é imprimível. Com `aspas` (' ou
// "), o texto vai entre elas: a barra invertida é dobrada e a própria aspa
// ganha uma barra. Sem aspas (0) só os não imprimíveis mudam.
static void acrescentar_escapado(std::string* saida, std::string_view texto, char aspas) {
  for (size_t pos = 0; pos < texto.size();) {
    size_t inicio = pos;
    int32_t caractere = decodificar_caractere(texto, &pos);
    if (caractere < 0) {
      acrescentar_escape(saida, static_cast<unsigned char>(texto[inicio]));
    } else if (aspas != 0 && (caractere == '\\' || caractere == aspas)) {
      saida->push_back('\\');
      saida->push_back(static_cast<char>(caractere));
    } else if (caractere == '\t') {
      saida->append("\\t");
    } else if (caractere == '\n') {
      saida->append("\\n");
    } else if (caractere == '\r') {
      saida->append("\\r");
    } else if (!eh_imprimivel(caractere)) {
      acrescentar_escape(saida, static_cast<uint32_t>(caractere));
    } else {
      saida->append(texto.substr(inicio, pos - inicio));
    }
  }
}

std::string citar_texto(std::string_view texto) {
  // Aspas duplas só quando evitam escapar um apóstrofo sem criar outro escape.
  bool tem_apostrofo = texto.find('\'') != std::string_view::npos;
  bool tem_aspas = texto.find('"') != std::string_view::npos;
  char aspas = tem_apostrofo && !tem_aspas ? '"' : '\'';
  std::string saida(1, aspas);
  acrescentar_escapado(&saida, texto, aspas);
  saida.push_back(aspas);
  return saida;
}

std::string escapar_nao_imprimiveis(std::string_view texto) {
  std::string saida;
  acrescentar_escapado(&saida, texto, 0);
  return saida;
}

size_t medir_largura(std::string_view texto) {
  size_t largura = 0;
  for (size_t pos = 0; pos < texto.size();) {
    int32_t caractere = decodificar_caractere(texto, &pos);
    largura += caractere < 0 ? 1 : static_cast<size_t>(std::max(0, utf8proc_charwidth(caractere)));
  }
  return largura;
}

std::string formatar_investimento(const Investimento& investimento) {
  return "{'id': " + std::to_string(investimento.id) + ", 'nome': " + citar_texto(investimento.nome) +
         ", 'valor': " + std::to_string(investimento.valor) + "}";
}

// Texto digitado dentro de uma mensagem de erro: citado e, se for enorme,
// cortado, para que uma linha de megabytes não inunde o terminal.
static std::string resumir_digitado(std::string_view texto) {
  constexpr size_t LIMITE = 60;
  if (texto.size() <= LIMITE) return citar_texto(texto);
  size_t corte = LIMITE;
  while (corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xc0) == 0x80) --corte;
  return citar_texto(texto.substr(0, corte)) + "… (" + std::to_string(texto.size()) + " bytes)";
}

// ---------------------------------------------------------------------------
// Números digitados

static bool eh_espaco(int32_t caractere) {
  if (caractere == ' ' || (caractere >= '\t' && caractere <= '\r')) return true;
  return caractere > 0x7f && utf8proc_category(caractere) == UTF8PROC_CATEGORY_ZS;
}

// O texto sem os espaços (ASCII ou separadores Unicode) das duas pontas.
static std::string_view aparar_espacos(std::string_view texto) {
  size_t inicio = texto.size(), fim = 0;
  for (size_t pos = 0; pos < texto.size();) {
    size_t antes = pos;
    if (eh_espaco(decodificar_caractere(texto, &pos))) continue;
    inicio = std::min(inicio, antes);
    fim = pos;
  }
  return inicio < fim ? texto.substr(inicio, fim - inicio) : std::string_view();
}

Conversao converter_inteiro(std::string_view texto, int64_t* valor) {
  std::string_view numero = aparar_espacos(texto);
  bool negativo = !numero.empty() && numero[0] == '-';
  if (!numero.empty() && (numero[0] == '-' || numero[0] == '+')) numero.remove_prefix(1);
  if (numero.empty()) return Conversao::nao_e_inteiro;

  // Um '_' só vale entre dois algarismos; começar com '_' no "anterior" barra
  // o sublinhado inicial. Depois de estourar, o resto ainda é verificado,
  // para que "99999999999999999999x" seja "não é inteiro", não "grande demais".
  uint64_t absoluto = 0;
  bool estourou = false;
  char anterior = '_';
  for (char c : numero) {
    if (c == '_') {
      if (anterior == '_') return Conversao::nao_e_inteiro;
    } else if (c >= '0' && c <= '9') {
      uint64_t digito = static_cast<uint64_t>(c - '0');
      if (absoluto > (UINT64_MAX - digito) / 10) estourou = true;
      else absoluto = absoluto * 10 + digito;
    } else {
      return Conversao::nao_e_inteiro;
    }
    anterior = c;
  }
  if (anterior == '_') return Conversao::nao_e_inteiro;

  uint64_t limite = negativo ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (estourou || absoluto > limite) return Conversao::fora_do_intervalo;
  *valor = negativo ? static_cast<int64_t>(0 - absoluto) : static_cast<int64_t>(absoluto);
  return Conversao::ok;
}

// Converte uma linha digitada; se ela não serve, explica em *erro o que foi
// digitado e o que se esperava.
static bool converter_digitado(std::string_view texto, int64_t* valor, std::string* erro) {
  switch (converter_inteiro(texto, valor)) {
    case Conversao::ok:
      return true;
    case Conversao::nao_e_inteiro:
      *erro = resumir_digitado(texto) +
              " não é um número inteiro: digite só algarismos, com sinal opcional (por exemplo 1500 ou -20)";
      return false;
    case Conversao::fora_do_intervalo:
      *erro = resumir_digitado(texto) +
              " está fora do intervalo aceito, de -9223372036854775808 a 9223372036854775807";
      return false;
  }
  return false;
}

// ===========================================================================
// Arquivo de dados: escrita canônica
//
// A forma escrita é fixa byte a byte: uma linha só, ", " e ": " como
// separadores, e só ASCII; o que não é ASCII imprimível vira \uhhhh (com par
// substituto acima de U+FFFF).

static void acrescentar_texto_json(std::string* saida, std::string_view texto) {
  saida->push_back('"');
  for (size_t pos = 0; pos < texto.size();) {
    // Os trechos de ASCII comum, a maior parte de qualquer nome, vão de uma vez.
    size_t fim = pos;
    while (fim < texto.size() && texto[fim] >= 0x20 && texto[fim] < 0x7f && texto[fim] != '"' &&
           texto[fim] != '\\')
      ++fim;
    saida->append(texto.substr(pos, fim - pos));
    pos = fim;
    if (pos == texto.size()) break;

    switch (texto[pos]) {
      case '"': saida->append("\\\""); ++pos; continue;
      case '\\': saida->append("\\\\"); ++pos; continue;
      case '\b': saida->append("\\b"); ++pos; continue;
      case '\f': saida->append("\\f"); ++pos; continue;
      case '\n': saida->append("\\n"); ++pos; continue;
      case '\r': saida->append("\\r"); ++pos; continue;
      case '\t': saida->append("\\t"); ++pos; continue;
      default: break;
    }
    int32_t caractere = decodificar_caractere(texto, &pos);
    if (caractere < 0) caractere = 0xfffd;  // nunca acontece com texto validado
    if (caractere > 0xffff) {
      uint32_t resto = static_cast<uint32_t>(caractere) - 0x10000;
      saida->append("\\u");
      acrescentar_hexadecimal(saida, 0xd800 + (resto >> 10), 4);
      caractere = static_cast<int32_t>(0xdc00 + (resto & 0x3ff));
    }
    saida->append("\\u");
    acrescentar_hexadecimal(saida, static_cast<uint32_t>(caractere), 4);
  }
  saida->push_back('"');
}

static void acrescentar_inteiro(std::string* saida, int64_t numero) {
  char digitos[24];
  auto [fim, codigo] = std::to_chars(digitos, digitos + sizeof digitos, numero);
  saida->append(digitos, fim);
}

static void acrescentar_membro(std::string* saida, std::string_view nome) {
  saida->append(", ");
  acrescentar_texto_json(saida, nome);
  saida->append(": ");
}

// Um registro na forma canônica, precedido de ", " quando não é o primeiro.
static void acrescentar_investimento_json(std::string* saida, const Investimento& investimento, bool primeiro) {
  if (!primeiro) saida->append(", ");
  saida->append("{\"id\": ");
  acrescentar_inteiro(saida, investimento.id);
  saida->append(", \"nome\": ");
  acrescentar_texto_json(saida, investimento.nome);
  saida->append(", \"valor\": ");
  acrescentar_inteiro(saida, investimento.valor);
  for (const MembroExtra& extra : investimento.outros) {
    acrescentar_membro(saida, extra.nome);
    saida->append(extra.valor_json);
  }
  saida->push_back('}');
}

std::string codificar_investimentos(const std::vector<Investimento>& investimentos) {
  std::string saida = "[";
  for (size_t i = 0; i < investimentos.size(); ++i) acrescentar_investimento_json(&saida, investimentos[i], i == 0);
  saida.push_back(']');
  return saida;
}

// ===========================================================================
// Arquivo de dados: leitura
//
// O leitor aceita qualquer texto JSON (espaços, ordem dos membros, escapes) e
// recusa, com uma explicação que aponta o elemento, o membro ou a linha e a
// coluna, tudo o que não é uma lista de objetos com id, nome e valor.

namespace od = simdjson::ondemand;

namespace {
struct Leitor {
  std::string_view conteudo;  // o texto do arquivo, sem a marca de ordem de bytes
  od::document documento;
  bool documento_aberto = false;  // antes disso o documento não sabe onde está
  size_t elemento = 0;        // o elemento da lista em leitura, a partir de 1
  std::string_view membro;    // o membro em leitura dentro do elemento
};
}  // namespace

static std::string descrever_tipo(od::json_type tipo) {
  switch (tipo) {
    case od::json_type::array: return "uma lista";
    case od::json_type::object: return "um objeto";
    case od::json_type::number: return "um número";
    case od::json_type::string: return "um texto";
    case od::json_type::boolean: return "um booleano";
    case od::json_type::null: return "null";
  }
  return "um valor desconhecido";
}

static std::string descrever_erro_json(simdjson::error_code codigo) {
  switch (codigo) {
    case simdjson::EMPTY: return "o arquivo não tem nenhum valor JSON (está vazio ou só tem espaços)";
    case simdjson::UNCLOSED_STRING: return "um texto abre aspas e não as fecha";
    case simdjson::UTF8_ERROR: return "o arquivo não é texto UTF-8 válido";
    case simdjson::STRING_ERROR: return "texto com escape inválido";
    case simdjson::UNESCAPED_CHARS: return "caractere de controle sem escape dentro de um texto";
    case simdjson::NUMBER_ERROR: return "número malformado";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR: return "valor desconhecido (esperava true, false ou null)";
    case simdjson::DEPTH_ERROR: return "listas ou objetos aninhados fundo demais";
    case simdjson::CAPACITY: return "arquivo grande demais para o leitor";
    case simdjson::MEMALLOC: return "memória insuficiente";
    case simdjson::TAPE_ERROR:
      return "JSON malformado (vírgula, dois-pontos, chave, colchete ou aspas faltando ou sobrando)";
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
      return "JSON malformado: uma lista ou um objeto não se fecha (o arquivo acaba antes da hora, ou há "
             "colchetes, chaves ou conteúdo a mais)";
    default: return std::string("JSON inválido (") + simdjson::error_message(codigo) + ")";
  }
}

// "linha L, coluna C" de um ponto do texto; colunas contam caracteres.
static std::string descrever_posicao(std::string_view conteudo, size_t deslocamento) {
  size_t linha = 1, coluna = 1;
  for (size_t i = 0; i < deslocamento && i < conteudo.size(); ++i) {
    if (conteudo[i] == '\n') {
      ++linha;
      coluna = 1;
    } else if ((static_cast<unsigned char>(conteudo[i]) & 0xc0) != 0x80) {
      ++coluna;
    }
  }
  return "linha " + std::to_string(linha) + ", coluna " + std::to_string(coluna);
}

// Monta a explicação de um defeito com o lugar em que ele está: a posição no
// texto, quando se sabe, e o elemento e o membro em leitura.
static bool falhar(const Leitor& leitor, std::string_view defeito, std::string* erro,
                   const char* ponto = nullptr) {
  std::string lugar;
  if (ponto != nullptr && ponto >= leitor.conteudo.data() &&
      ponto <= leitor.conteudo.data() + leitor.conteudo.size())
    lugar = descrever_posicao(leitor.conteudo, static_cast<size_t>(ponto - leitor.conteudo.data()));
  if (leitor.elemento > 0) {
    if (!lugar.empty()) lugar += ", ";
    lugar += "elemento " + std::to_string(leitor.elemento);
    if (!leitor.membro.empty()) lugar += ", membro " + citar_texto(leitor.membro);
  }
  *erro = lugar.empty() ? std::string(defeito) : lugar + ": " + std::string(defeito);
  return false;
}

// Um erro do próprio JSON: aponta onde o leitor parou.
static bool falhar_json(Leitor& leitor, simdjson::error_code codigo, std::string* erro) {
  const char* ponto = nullptr;
  if (codigo == simdjson::UTF8_ERROR)
    ponto = leitor.conteudo.data() + achar_utf8_invalido(leitor.conteudo);
  else if (codigo == simdjson::INCOMPLETE_ARRAY_OR_OBJECT)
    ponto = nullptr;  // o leitor aponta o começo do texto, o que não ajuda ninguém
  else if (!leitor.documento_aberto || leitor.documento.current_location().get(ponto) != simdjson::SUCCESS)
    ponto = nullptr;
  return falhar(leitor, descrever_erro_json(codigo), erro, ponto);
}

enum class TipoNumero { malformado, inteiro, fracionario };

// Segue a gramática de número do JSON: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
static TipoNumero classificar_numero(std::string_view texto) {
  size_t i = 0;
  auto algarismos = [&] {
    size_t inicio = i;
    while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9') ++i;
    return i - inicio;
  };
  if (i < texto.size() && texto[i] == '-') ++i;
  size_t inteiros = algarismos();
  if (inteiros == 0 || (inteiros > 1 && texto[i - inteiros] == '0')) return TipoNumero::malformado;
  TipoNumero tipo = TipoNumero::inteiro;
  if (i < texto.size() && texto[i] == '.') {
    ++i;
    if (algarismos() == 0) return TipoNumero::malformado;
    tipo = TipoNumero::fracionario;
  }
  if (i < texto.size() && (texto[i] == 'e' || texto[i] == 'E')) {
    ++i;
    if (i < texto.size() && (texto[i] == '+' || texto[i] == '-')) ++i;
    if (algarismos() == 0) return TipoNumero::malformado;
    tipo = TipoNumero::fracionario;
  }
  return i == texto.size() ? tipo : TipoNumero::malformado;
}

// O texto de um número como está no arquivo, sem os espaços que o seguem.
static std::string_view texto_do_numero(od::value& valor) {
  std::string_view bruto = valor.raw_json_token();
  while (!bruto.empty() && (bruto.back() == ' ' || bruto.back() == '\t' || bruto.back() == '\n' ||
                            bruto.back() == '\r'))
    bruto.remove_suffix(1);
  return bruto;
}

// Diz por que um valor não serve como inteiro de 64 bits.
static bool recusar_inteiro(Leitor& leitor, od::value& valor, std::string* erro) {
  od::json_type tipo;
  if (auto codigo = valor.type().get(tipo)) return falhar_json(leitor, codigo, erro);
  if (tipo != od::json_type::number)
    return falhar(leitor, "deveria ser um número inteiro, mas é " + descrever_tipo(tipo), erro);
  std::string_view texto = texto_do_numero(valor);
  switch (classificar_numero(texto)) {
    case TipoNumero::inteiro:
      return falhar(leitor, "o número " + std::string(texto) + " está fora do intervalo de 64 bits", erro);
    case TipoNumero::fracionario:
      return falhar(leitor, "deveria ser um número inteiro, mas é " + std::string(texto), erro);
    case TipoNumero::malformado:
      break;
  }
  return falhar(leitor, "número malformado: " + escapar_nao_imprimiveis(texto), erro);
}

static bool ler_inteiro(Leitor& leitor, od::value& valor, int64_t* numero, std::string* erro) {
  // O caminho comum primeiro; só um valor recusado é examinado para explicar.
  if (valor.get_int64().get(*numero) == simdjson::SUCCESS) return true;
  return recusar_inteiro(leitor, valor, erro);
}

static bool ler_texto(Leitor& leitor, od::value& valor, std::string* texto, std::string* erro) {
  od::json_type tipo;
  if (auto codigo = valor.type().get(tipo)) return falhar_json(leitor, codigo, erro);
  if (tipo != od::json_type::string)
    return falhar(leitor, "deveria ser um texto, mas é " + descrever_tipo(tipo), erro);
  std::string_view lido;
  if (auto codigo = valor.get_string().get(lido)) return falhar_json(leitor, codigo, erro);
  texto->assign(lido);
  return true;
}

// Lê um valor qualquer (de um membro extra) e o escreve na forma canônica.
// Os números ficam como estavam escritos. A profundidade tem limite porque a
// leitura é recursiva: um arquivo com um milhão de '[' estouraria a pilha.
static bool codificar_valor(Leitor& leitor, od::value& valor, std::string* saida, std::string* erro,
                            int profundidade = 0) {
  constexpr int PROFUNDIDADE_MAXIMA = 512;
  if (profundidade > PROFUNDIDADE_MAXIMA) return falhar_json(leitor, simdjson::DEPTH_ERROR, erro);
  od::json_type tipo;
  if (auto codigo = valor.type().get(tipo)) return falhar_json(leitor, codigo, erro);
  switch (tipo) {
    case od::json_type::array: {
      od::array lista;
      if (auto codigo = valor.get_array().get(lista)) return falhar_json(leitor, codigo, erro);
      saida->push_back('[');
      bool primeiro = true;
      for (auto item : lista) {
        od::value interno;
        if (auto codigo = item.get(interno)) return falhar_json(leitor, codigo, erro);
        if (!primeiro) saida->append(", ");
        primeiro = false;
        if (!codificar_valor(leitor, interno, saida, erro, profundidade + 1)) return false;
      }
      saida->push_back(']');
      return true;
    }
    case od::json_type::object: {
      od::object objeto;
      if (auto codigo = valor.get_object().get(objeto)) return falhar_json(leitor, codigo, erro);
      saida->push_back('{');
      bool primeiro = true;
      for (auto campo_lido : objeto) {
        od::field campo;
        std::string_view chave;
        if (auto codigo = std::move(campo_lido).get(campo)) return falhar_json(leitor, codigo, erro);
        if (auto codigo = campo.unescaped_key().get(chave)) return falhar_json(leitor, codigo, erro);
        if (!primeiro) saida->append(", ");
        primeiro = false;
        acrescentar_texto_json(saida, chave);
        saida->append(": ");
        if (!codificar_valor(leitor, campo.value(), saida, erro, profundidade + 1)) return false;
      }
      saida->push_back('}');
      return true;
    }
    case od::json_type::number: {
      std::string_view texto = texto_do_numero(valor);
      if (classificar_numero(texto) == TipoNumero::malformado)
        return falhar(leitor, "número malformado: " + escapar_nao_imprimiveis(texto), erro);
      saida->append(texto);
      return true;
    }
    case od::json_type::string: {
      std::string_view texto;
      if (auto codigo = valor.get_string().get(texto)) return falhar_json(leitor, codigo, erro);
      acrescentar_texto_json(saida, texto);
      return true;
    }
    case od::json_type::boolean: {
      bool verdade;
      // O tipo vem só da primeira letra: "tru" chega aqui e é recusado.
      if (valor.get_bool().get(verdade) != simdjson::SUCCESS)
        return falhar_json(leitor, simdjson::T_ATOM_ERROR, erro);
      saida->append(verdade ? "true" : "false");
      return true;
    }
    case od::json_type::null: {
      bool nulo = false;
      if (valor.is_null().get(nulo) != simdjson::SUCCESS || !nulo)
        return falhar_json(leitor, simdjson::N_ATOM_ERROR, erro);
      saida->append("null");
      return true;
    }
  }
  return falhar(leitor, "valor de tipo desconhecido", erro);
}

enum class Campo { id, nome, valor, outro };

// Quase sempre a chave é "id", "nome" ou "valor" sem escapes: reconhecê-la
// no texto cru, logo depois das aspas, evita copiá-la e compará-la de novo.
static Campo reconhecer_chave_crua(const char* crua) {
  if (crua[0] == 'i' && crua[1] == 'd' && crua[2] == '"') return Campo::id;
  if (crua[0] == 'n' && crua[1] == 'o' && crua[2] == 'm' && crua[3] == 'e' && crua[4] == '"') return Campo::nome;
  if (crua[0] == 'v' && crua[1] == 'a' && crua[2] == 'l' && crua[3] == 'o' && crua[4] == 'r' && crua[5] == '"')
    return Campo::valor;
  return Campo::outro;
}

static Campo reconhecer_chave(std::string_view chave) {
  if (chave == "id") return Campo::id;
  if (chave == "nome") return Campo::nome;
  if (chave == "valor") return Campo::valor;
  return Campo::outro;
}

static bool ler_investimento(Leitor& leitor, od::value& valor, Investimento* investimento,
                             std::string* erro) {
  od::json_type tipo;
  if (auto codigo = valor.type().get(tipo)) return falhar_json(leitor, codigo, erro);
  if (tipo != od::json_type::object)
    return falhar(leitor, "deveria ser um objeto com id, nome e valor, mas é " + descrever_tipo(tipo), erro);
  od::object objeto;
  if (auto codigo = valor.get_object().get(objeto)) return falhar_json(leitor, codigo, erro);

  bool tem_id = false, tem_nome = false, tem_valor = false;
  for (auto campo_lido : objeto) {
    od::field campo;
    if (auto codigo = std::move(campo_lido).get(campo)) return falhar_json(leitor, codigo, erro);
    static constexpr std::string_view NOMES[] = {"id", "nome", "valor"};
    Campo qual = reconhecer_chave_crua(campo.key().raw());
    if (qual != Campo::outro) {
      leitor.membro = NOMES[static_cast<int>(qual)];
    } else {
      if (auto codigo = campo.unescaped_key().get(leitor.membro)) return falhar_json(leitor, codigo, erro);
      qual = reconhecer_chave(leitor.membro);
    }
    bool lido;
    switch (qual) {
      case Campo::id: lido = tem_id = ler_inteiro(leitor, campo.value(), &investimento->id, erro); break;
      case Campo::nome: lido = tem_nome = ler_texto(leitor, campo.value(), &investimento->nome, erro); break;
      case Campo::valor: lido = tem_valor = ler_inteiro(leitor, campo.value(), &investimento->valor, erro); break;
      case Campo::outro: {
        MembroExtra extra{std::string(leitor.membro), {}};
        lido = codificar_valor(leitor, campo.value(), &extra.valor_json, erro);
        investimento->outros.push_back(std::move(extra));
        break;
      }
    }
    if (!lido) return false;
  }
  leitor.membro = {};
  if (!tem_id) return falhar(leitor, "falta o membro 'id'", erro);
  if (!tem_nome) return falhar(leitor, "falta o membro 'nome'", erro);
  if (!tem_valor) return falhar(leitor, "falta o membro 'valor'", erro);
  return true;
}

// O mesmo analisador serve a todas as leituras: ele guarda o índice que monta
// do texto, e alocá-lo de novo a cada tela custaria mais que a própria leitura.
static od::parser& analisador_json() {
  static od::parser analisador;
  return analisador;
}

static bool decodificar(simdjson::padded_string_view texto, const VisitarInvestimento& visitar, std::string* erro) {
  // Editores do Windows costumam gravar uma marca de ordem de bytes no início.
  constexpr std::string_view MARCA_BOM = "\xef\xbb\xbf";
  if (std::string_view(texto).substr(0, 3) == MARCA_BOM)
    texto = simdjson::padded_string_view(texto.data() + 3, texto.length() - 3, texto.capacity() - 3);

  Leitor leitor;
  leitor.conteudo = texto;
  if (auto codigo = analisador_json().iterate(texto).get(leitor.documento))
    return falhar_json(leitor, codigo, erro);
  leitor.documento_aberto = true;
  od::json_type tipo;
  if (auto codigo = leitor.documento.type().get(tipo)) return falhar_json(leitor, codigo, erro);
  if (tipo != od::json_type::array)
    return falhar(leitor, "o conteúdo deveria ser uma lista JSON ([...]), mas é " + descrever_tipo(tipo), erro);
  od::array lista;
  if (auto codigo = leitor.documento.get_array().get(lista)) return falhar_json(leitor, codigo, erro);

  // Um só registro serve a todos os elementos: o nome reaproveita a memória
  // do anterior, e quem só soma ou mostra cinco não aloca nada por registro.
  Investimento investimento;
  for (auto item : lista) {
    ++leitor.elemento;
    od::value valor;
    if (auto codigo = item.get(valor)) return falhar_json(leitor, codigo, erro);
    investimento.outros.clear();
    if (!ler_investimento(leitor, valor, &investimento, erro)) return false;
    visitar(investimento, {});
  }
  leitor.elemento = 0;
  // Depois da lista só podem vir espaços: se o leitor ainda tem onde estar,
  // há algo a mais no arquivo.
  const char* resto = nullptr;
  if (leitor.documento.current_location().get(resto) == simdjson::SUCCESS)
    return falhar(leitor, "há conteúdo depois do fim da lista", erro, resto);
  return true;
}

static VisitarInvestimento guardar_em(std::vector<Investimento>* investimentos) {
  investimentos->clear();
  return [investimentos](const Investimento& investimento, std::string_view) {
    investimentos->push_back(investimento);
  };
}

bool decodificar_investimentos(std::string_view conteudo, std::vector<Investimento>* investimentos,
                               std::string* erro) {
  simdjson::padded_string copia(conteudo);
  return decodificar(copia, guardar_em(investimentos), erro);
}

// ===========================================================================
// Arquivo de dados: leitura rápida da forma canônica
//
// Quase todo arquivo de dados foi gravado por este programa, byte a byte na
// forma canônica. Este leitor entende só essa forma e por isso anda várias
// vezes mais rápido que o geral, sem o índice que aquele monta do texto
// inteiro (dezenas de megabytes num arquivo grande). Ao menor desvio (um
// espaço a mais, um membro extra, um escape escrito de outro jeito) ele
// desiste, e o leitor geral lê o arquivo, aceitando-o ou explicando o erro.
// Como ele só aceita o que o escritor produz, o texto de cada registro lido
// já é o que a gravação escreveria, e segue junto para quem visita.
//
// Nomes e números são varridos oito bytes por vez, dentro de um inteiro de 64
// bits (o primeiro byte no menos significativo): num arquivo grande, o que
// custa é decidir byte a byte onde termina cada um.

namespace {
struct Cursor {
  const char* atual;
  const char* fim;
};
}  // namespace

constexpr uint64_t CADA_BYTE = 0x0101010101010101;
constexpr uint64_t BITS_ALTOS = CADA_BYTE * 0x80;

// Até oito bytes a partir de p. O que passa do fim vem como zero, que não é
// algarismo nem caractere comum de um nome e por isso encerra as varreduras.
static inline uint64_t carregar_oito(const char* p, const char* fim) {
  uint64_t oito = 0;
  if (fim - p >= 8) std::memcpy(&oito, p, 8);
  else std::memcpy(&oito, p, static_cast<size_t>(fim - p));
  if constexpr (std::endian::native == std::endian::big) oito = __builtin_bswap64(oito);
  return oito;
}

// As três marcam com o bit alto os bytes iguais, menores ou maiores que c.
// Acima de um byte marcado pode aparecer uma marca falsa (o "vai um" da conta
// passa para o vizinho); quem as usa só olha o primeiro byte marcado.
static inline uint64_t marcar_iguais(uint64_t oito, uint8_t c) {
  uint64_t diferenca = oito ^ (CADA_BYTE * c);
  return (diferenca - CADA_BYTE) & ~diferenca & BITS_ALTOS;
}
static inline uint64_t marcar_menores(uint64_t oito, uint8_t c) { return (oito - CADA_BYTE * c) & ~oito & BITS_ALTOS; }
static inline uint64_t marcar_maiores(uint64_t oito, uint8_t c) {
  return ((oito + CADA_BYTE * (127 - c)) | oito) & BITS_ALTOS;
}

static inline int contar_ate_a_marca(uint64_t marcas) { return marcas == 0 ? 8 : __builtin_ctzll(marcas) / 8; }

// Quantos dos oito bytes, do começo, são ASCII imprimível que vai a um nome
// sem escape (nem aspas nem barra invertida).
static inline int contar_comuns(uint64_t oito) {
  return contar_ate_a_marca(marcar_menores(oito, 0x20) | (oito & BITS_ALTOS) | marcar_iguais(oito, 0x7f) |
                            marcar_iguais(oito, '"') | marcar_iguais(oito, '\\'));
}

static inline int contar_algarismos(uint64_t oito) {
  return contar_ate_a_marca(marcar_menores(oito, '0') | marcar_maiores(oito, '9'));
}

// O valor dos primeiros `quantos` (de 1 a 7) algarismos: eles vão para o fim
// do inteiro, com zeros à esquerda, e três multiplicações somam tudo.
static inline uint64_t converter_algarismos(uint64_t oito, int quantos) {
  uint64_t digitos = (oito - CADA_BYTE * '0') << (8 * (8 - quantos));
  digitos = (digitos * 10 + (digitos >> 8)) & 0x00ff00ff00ff00ff;
  digitos = (digitos * 100 + (digitos >> 16)) & 0x0000ffff0000ffff;
  return (digitos * 10000 + (digitos >> 32)) & 0xffffffff;
}

// O tamanho vem do literal: a comparação vira umas poucas instruções.
template <size_t N>
static inline bool consumir(Cursor* cursor, const char (&esperado)[N]) {
  constexpr size_t tamanho = N - 1;
  if (static_cast<size_t>(cursor->fim - cursor->atual) < tamanho || std::memcmp(cursor->atual, esperado, tamanho) != 0)
    return false;
  cursor->atual += tamanho;
  return true;
}

// Um inteiro de 64 bits como to_chars o escreve: sem zeros à esquerda nem "-0".
static bool consumir_inteiro(Cursor* cursor, int64_t* numero) {
  bool negativo = cursor->atual < cursor->fim && *cursor->atual == '-';
  const char* inicio = cursor->atual + negativo;
  uint64_t oito = carregar_oito(inicio, cursor->fim);
  int algarismos = contar_algarismos(oito);
  uint64_t absoluto = 0;
  if (algarismos == 0) return false;
  if (algarismos < 8) {
    absoluto = converter_algarismos(oito, algarismos);
  } else {
    // Oito algarismos ou mais: raros, vão um a um. 19 cabem em 64 bits sem
    // sinal; um 20º já é demais para qualquer int64_t.
    algarismos = 0;
    while (inicio + algarismos < cursor->fim && algarismos <= 19 && inicio[algarismos] >= '0' &&
           inicio[algarismos] <= '9')
      absoluto = absoluto * 10 + static_cast<uint64_t>(inicio[algarismos++] - '0');
    if (algarismos > 19) return false;
  }
  if (*inicio == '0' && (algarismos > 1 || negativo)) return false;
  if (absoluto > static_cast<uint64_t>(INT64_MAX) + negativo) return false;
  *numero = negativo ? static_cast<int64_t>(0 - absoluto) : static_cast<int64_t>(absoluto);
  cursor->atual = inicio + algarismos;
  return true;
}

// Quatro algarismos hexadecimais minúsculos, como o escritor os põe.
static bool consumir_hexadecimal(Cursor* cursor, uint32_t* numero) {
  if (cursor->fim - cursor->atual < 4) return false;
  *numero = 0;
  for (int i = 0; i < 4; ++i) {
    char c = *cursor->atual++;
    uint32_t algarismo = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 16;
    if (algarismo == 16) return false;
    *numero = *numero * 16 + algarismo;
  }
  return true;
}

// O caractere de um \u, que o escritor só usa para o que não tem escape curto
// nem é ASCII imprimível, com os acima de U+FFFF em par substituto.
static bool consumir_escape_unicode(Cursor* cursor, uint32_t* caractere) {
  if (!consumir_hexadecimal(cursor, caractere)) return false;
  if (*caractere >= 0xd800 && *caractere < 0xdc00) {
    uint32_t baixo;
    if (!consumir(cursor, "\\u") || !consumir_hexadecimal(cursor, &baixo) || baixo < 0xdc00 || baixo >= 0xe000)
      return false;
    *caractere = 0x10000 + ((*caractere - 0xd800) << 10) + (baixo - 0xdc00);
    return true;
  }
  bool curto = *caractere == '\b' || *caractere == '\f' || *caractere == '\n' || *caractere == '\r' ||
               *caractere == '\t';
  bool imprimivel = *caractere >= 0x20 && *caractere < 0x7f;
  bool substituto_baixo = *caractere >= 0xdc00 && *caractere < 0xe000;
  return !curto && !imprimivel && !substituto_baixo;
}

// Guarda os oito bytes em p, na ordem em que estavam no texto.
static inline void guardar_oito(char* p, uint64_t oito) {
  if constexpr (std::endian::native == std::endian::big) oito = __builtin_bswap64(oito);
  std::memcpy(p, &oito, 8);
}

// Um texto como acrescentar_texto_json o escreve, decodificado no começo de
// *rascunho, com o tamanho em *tamanho. O rascunho só cresce e serve a todos
// os nomes: montar cada um aos pedaços num std::string custava mais que varrer.
static bool consumir_texto(Cursor* cursor, std::string* rascunho, size_t* tamanho) {
  if (!consumir(cursor, "\"")) return false;
  size_t usados = 0;
  for (;;) {
    int comuns;
    do {
      if (rascunho->size() < usados + 8) rascunho->resize(2 * usados + 64);
      uint64_t oito = carregar_oito(cursor->atual, cursor->fim);
      comuns = contar_comuns(oito);
      guardar_oito(rascunho->data() + usados, oito);  // só os `comuns` primeiros contam
      usados += static_cast<size_t>(comuns);
      cursor->atual += comuns;
    } while (comuns == 8);
    if (consumir(cursor, "\"")) {
      *tamanho = usados;
      return true;
    }
    if (!consumir(cursor, "\\") || cursor->atual == cursor->fim) return false;
    uint32_t caractere;
    switch (char escape = *cursor->atual++) {
      case '"': case '\\': caractere = static_cast<uint32_t>(escape); break;
      case 'b': caractere = '\b'; break;
      case 'f': caractere = '\f'; break;
      case 'n': caractere = '\n'; break;
      case 'r': caractere = '\r'; break;
      case 't': caractere = '\t'; break;
      case 'u':
        if (!consumir_escape_unicode(cursor, &caractere)) return false;
        break;
      default: return false;
    }
    if (rascunho->size() < usados + 4) rascunho->resize(2 * usados + 64);
    auto* destino = reinterpret_cast<utf8proc_uint8_t*>(rascunho->data() + usados);
    usados += static_cast<size_t>(utf8proc_encode_char(static_cast<utf8proc_int32_t>(caractere), destino));
  }
}

// Um registro sem membros extras.
static bool consumir_investimento(Cursor* cursor, Investimento* investimento, std::string* rascunho) {
  size_t tamanho_do_nome;
  if (!consumir(cursor, "{\"id\": ") || !consumir_inteiro(cursor, &investimento->id) ||
      !consumir(cursor, ", \"nome\": ") || !consumir_texto(cursor, rascunho, &tamanho_do_nome) ||
      !consumir(cursor, ", \"valor\": ") || !consumir_inteiro(cursor, &investimento->valor) || !consumir(cursor, "}"))
    return false;
  investimento->nome.assign(rascunho->data(), tamanho_do_nome);
  return true;
}

// O texto é lido aos pedaços numa janela pequena, que cabe no cache e é a
// mesma do começo ao fim: um arquivo de qualquer tamanho custa a mesma
// memória. Cada pedaço é varrido só até a última divisa entre dois registros,
// '}, {"id": ', que na forma canônica não aparece em outro lugar (dentro de
// um nome toda aspa vem com barra invertida, e depois das aspas que fecham o
// nome vem ', "valor"'). O que passa da divisa espera o próximo pedaço.
constexpr size_t TAMANHO_DA_JANELA = size_t{64} << 10;
constexpr std::string_view DIVISA = R"(}, {"id": )";

LeituraCanonica percorrer_forma_canonica(const LerPedaco& ler, const VisitarInvestimento& visitar,
                                         size_t* entregues) {
  std::unique_ptr<char[]> janela(new char[TAMANHO_DA_JANELA]);
  size_t inicio = 0, fim = 0;  // o trecho da janela ainda não varrido
  bool acabou = false, abriu = false;
  Investimento investimento;
  std::string rascunho;
  *entregues = 0;
  while (!acabou) {
    std::memmove(janela.get(), janela.get() + inicio, fim - inicio);
    fim -= inicio;
    inicio = 0;
    // O que sobrou da volta anterior não tem divisa inteira: a próxima, se
    // houver, termina no que chegar agora.
    size_t busca = fim < DIVISA.size() ? 0 : fim - DIVISA.size() + 1;
    ptrdiff_t lidos = ler(janela.get() + fim, TAMANHO_DA_JANELA - fim);
    if (lidos < 0) return LeituraCanonica::falha;
    acabou = lidos == 0;
    fim += static_cast<size_t>(lidos);

    std::string_view trecho(janela.get(), fim);
    if (!acabou) {
      size_t divisa = trecho.substr(busca).rfind(DIVISA);
      // Um registro maior que a janela inteira: fica para o leitor geral.
      if (divisa == std::string_view::npos && fim == TAMANHO_DA_JANELA) return LeituraCanonica::desvio;
      if (divisa == std::string_view::npos) continue;
      trecho = trecho.substr(0, busca + divisa + 1);
    }
    Cursor cursor{trecho.data(), trecho.data() + trecho.size()};
    if (!abriu && !consumir(&cursor, "[")) return LeituraCanonica::desvio;
    abriu = true;
    while (cursor.atual < cursor.fim) {
      if (acabou && consumir(&cursor, "]"))
        return cursor.atual == cursor.fim ? LeituraCanonica::aceita : LeituraCanonica::desvio;
      if (*entregues > 0 && !consumir(&cursor, ", ")) return LeituraCanonica::desvio;
      const char* comeco = cursor.atual;
      if (!consumir_investimento(&cursor, &investimento, &rascunho)) return LeituraCanonica::desvio;
      visitar(investimento, std::string_view(comeco, static_cast<size_t>(cursor.atual - comeco)));
      ++*entregues;
    }
    inicio = static_cast<size_t>(cursor.atual - janela.get());
  }
  return LeituraCanonica::desvio;  // acabou sem o ']' final
}

// ===========================================================================
// Arquivo de dados: acesso ao disco

static std::string descrever_errno(int numero) {
  switch (numero) {
    case ENOENT: return "arquivo ou diretório não encontrado";
    case EACCES:
    case EPERM: return "permissão negada";
    case EISDIR: return "é um diretório, não um arquivo";
    case ENOTDIR: return "uma parte do caminho não é um diretório";
    case ENOSPC: return "não há espaço livre no disco";
#ifdef EDQUOT
    case EDQUOT: return "a cota de disco acabou";
#endif
    case EFBIG: return "o arquivo passaria do tamanho máximo permitido";
    case EROFS: return "o sistema de arquivos é somente leitura";
    case EIO: return "erro de entrada e saída no disco";
    case ELOOP: return "links simbólicos demais";
    case ENAMETOOLONG: return "nome de arquivo longo demais";
    case ENOMEM: return "memória insuficiente";
    default: return std::strerror(numero);
  }
}

// ---------------------------------------------------------------------------
// O que muda no Windows
//
// Lá os arquivos abrem em modo texto se não se pedir binário, não há links
// simbólicos a seguir nem bits de permissão a copiar, e rename não substitui
// um arquivo que existe: a troca é com MoveFileExW.

#ifdef _WIN32

constexpr int SEM_HERANCA = O_BINARY | O_NOINHERIT;

static bool levar_ao_disco(int descritor) {
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(descritor)))) return true;
  errno = EIO;
  return false;
}

static bool trocar_arquivo(const std::string& novo, const std::string& destino) {
  if (MoveFileExW(para_utf16(novo).c_str(), para_utf16(destino).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
}

static bool copiar_permissoes(int, const std::string&) { return true; }

#else

constexpr int SEM_HERANCA = O_CLOEXEC;

static bool levar_ao_disco(int descritor) { return fsync(descritor) == 0; }

static bool trocar_arquivo(const std::string& novo, const std::string& destino) {
  return rename(novo.c_str(), destino.c_str()) == 0;
}

// O arquivo novo fica com as permissões do que ele substitui.
static bool copiar_permissoes(int descritor, const std::string& destino) {
  struct stat original;
  return stat(destino.c_str(), &original) != 0 || fchmod(descritor, original.st_mode & 07777) == 0;
}

#endif

static std::string contexto(std::string_view acao) {
  return std::string(acao) + " '" + ARQUIVO_DADOS + "': ";
}

// ---------------------------------------------------------------------------
// Memória grande em páginas grandes
//
// O leitor geral (o analisador de JSON) aloca com new[] um índice de 4 bytes
// por símbolo do texto e um buffer para os textos: dezenas de megabytes para
// um arquivo grande que não está na forma canônica. Em páginas de 4 KiB,
// tocar essa memória pela primeira vez custa uma falta de página a cada 4 KiB,
// e numa máquina virtual isso chega a um quarto do tempo de abrir o programa
// com um arquivo assim de um milhão de registros. Por
// isso os blocos de new[] a partir de 4 MiB vêm direto do sistema, pedidos em
// páginas grandes; os menores seguem com malloc. Um cabeçalho antes de cada
// bloco diz de onde ele veio, para que delete[] o devolva ao lugar certo.
// Com AddressSanitizer fica o new[] dele, que vigia cada bloco.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COFRALI_COM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define COFRALI_COM_ASAN 1
#endif

// O tamanho comum das páginas grandes no x86-64.
constexpr size_t PAGINA_GRANDE = size_t{2} << 20;

#if !defined(_WIN32) && !defined(COFRALI_COM_ASAN)

namespace {
constexpr size_t BLOCO_GRANDE = size_t{4} << 20;
// Mantém o bloco devolvido alinhado como o de malloc e o de uma linha de cache.
constexpr size_t CABECALHO = 64;
}  // namespace

static void* alocar_vetor(size_t tamanho) noexcept {
  if (tamanho >= BLOCO_GRANDE) {
    size_t total = (tamanho + CABECALHO + PAGINA_GRANDE - 1) / PAGINA_GRANDE * PAGINA_GRANDE;
    void* bloco = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bloco == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(bloco, total, MADV_HUGEPAGE);
#endif
    *static_cast<size_t*>(bloco) = total;
    return static_cast<char*>(bloco) + CABECALHO;
  }
  void* bloco = std::malloc(tamanho + CABECALHO);
  if (bloco == nullptr) return nullptr;
  *static_cast<size_t*>(bloco) = 0;  // 0: veio de malloc
  return static_cast<char*>(bloco) + CABECALHO;
}

static void liberar_vetor(void* vetor) noexcept {
  if (vetor == nullptr) return;
  char* bloco = static_cast<char*>(vetor) - CABECALHO;
  size_t total = *reinterpret_cast<size_t*>(bloco);
  if (total != 0) munmap(bloco, total);
  else std::free(bloco);
}

void* operator new[](size_t tamanho) {
  void* vetor = alocar_vetor(tamanho);
  if (vetor == nullptr) throw std::bad_alloc();
  return vetor;
}
void* operator new[](size_t tamanho, const std::nothrow_t&) noexcept { return alocar_vetor(tamanho); }
void operator delete[](void* vetor) noexcept { liberar_vetor(vetor); }
void operator delete[](void* vetor, size_t) noexcept { liberar_vetor(vetor); }
void operator delete[](void* vetor, const std::nothrow_t&) noexcept { liberar_vetor(vetor); }

#endif

// O buffer em que o leitor geral recebe o arquivo inteiro, com a folga que o
// analisador de JSON exige. Ele é o mesmo em todas as leituras: cada tela lê
// o arquivo de novo, e pedir dezenas de megabytes ao sistema a cada vez
// custaria mais que a leitura. Vem direto do sistema e, onde houver, em
// páginas grandes: em páginas de 4 KiB um arquivo grande custaria milhares de
// faltas de página, e a análise, uma falta de TLB a cada poucos registros.
static char* obter_buffer_de_leitura(size_t tamanho) {
  static char* buffer = nullptr;
  static size_t capacidade = 0;
  if (tamanho <= capacidade) return buffer;
#ifdef _WIN32
  static std::vector<char> memoria;
  memoria.resize(tamanho);
  buffer = memoria.data();
#else
  size_t nova = (tamanho + PAGINA_GRANDE - 1) / PAGINA_GRANDE * PAGINA_GRANDE;
  void* memoria = mmap(nullptr, nova, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memoria == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(memoria, nova, MADV_HUGEPAGE);
#endif
  if (buffer != nullptr) munmap(buffer, capacidade);
  buffer = static_cast<char*>(memoria);
  tamanho = nova;
#endif
  capacidade = tamanho;
  return buffer;
}

// Abre o arquivo para leitura. Devolve -1 com errno preenchido quando falha.
static int abrir_para_leitura(const char* caminho) {
  int descritor = open(caminho, O_RDONLY | SEM_HERANCA);
  struct stat estado;
  if (descritor < 0) {
    // O Windows recusa abrir um diretório com "acesso negado": a mensagem
    // certa é a de que ele é um diretório.
    if (errno == EACCES && stat(caminho, &estado) == 0 && S_ISDIR(estado.st_mode)) errno = EISDIR;
    return -1;
  }
  int falha = fstat(descritor, &estado) != 0 ? errno : S_ISDIR(estado.st_mode) ? EISDIR : 0;
  if (falha != 0) {
    close(descritor);
    errno = falha;
    return -1;
  }
  return descritor;
}

static ptrdiff_t ler_pedaco(int descritor, char* destino, size_t espaco) {
  for (;;) {
    ssize_t lidos = read(descritor, destino, espaco);
    if (lidos >= 0 || errno != EINTR) return lidos;
  }
}

// Lê o arquivo inteiro, do começo. Devolve false com errno preenchido quando falha.
static bool ler_tudo(int descritor, simdjson::padded_string_view* conteudo) {
  struct stat estado;
  if (lseek(descritor, 0, SEEK_SET) != 0 || fstat(descritor, &estado) != 0) return false;
  size_t tamanho = static_cast<size_t>(estado.st_size);
  char* buffer = obter_buffer_de_leitura(tamanho + simdjson::SIMDJSON_PADDING);
  if (buffer == nullptr) {
    errno = ENOMEM;
    return false;
  }
  size_t lidos = 0;
  while (lidos < tamanho) {
    ptrdiff_t n = ler_pedaco(descritor, buffer + lidos, tamanho - lidos);
    if (n < 0) return false;
    if (n == 0) break;  // o arquivo encolheu enquanto era lido
    lidos += static_cast<size_t>(n);
  }
  *conteudo = simdjson::padded_string_view(buffer, lidos, tamanho + simdjson::SIMDJSON_PADDING);
  return true;
}

// Primeiro o leitor rápido, aos pedaços; se ele desiste, o geral lê o mesmo
// arquivo aberto (o mesmo conteúdo, mesmo que outro programa o troque no
// meio) e não entrega outra vez os registros que já foram entregues.
static bool ler_e_entregar(int descritor, const VisitarInvestimento& visitar, std::string* erro) {
  size_t entregues;
  auto ler = [descritor](char* destino, size_t espaco) { return ler_pedaco(descritor, destino, espaco); };
  switch (percorrer_forma_canonica(ler, visitar, &entregues)) {
    case LeituraCanonica::aceita: return true;
    case LeituraCanonica::falha: *erro = descrever_errno(errno); return false;
    case LeituraCanonica::desvio: break;
  }
  simdjson::padded_string_view conteudo;
  if (!ler_tudo(descritor, &conteudo)) {
    *erro = descrever_errno(errno);
    return false;
  }
  auto entregar_o_resto = [&](const Investimento& investimento, std::string_view como_gravado) {
    if (entregues > 0) --entregues;
    else visitar(investimento, como_gravado);
  };
  return decodificar(conteudo, entregar_o_resto, erro);
}

bool percorrer_investimentos(const VisitarInvestimento& visitar, std::string* erro) {
  int descritor = abrir_para_leitura(ARQUIVO_DADOS);
  if (descritor < 0) {
    if (errno == ENOENT) return true;  // ainda não há investimentos
    *erro = contexto("lendo") + descrever_errno(errno);
    return false;
  }
  bool lido = ler_e_entregar(descritor, visitar, erro);
  close(descritor);
  if (!lido) *erro = contexto("lendo") + *erro;
  return lido;
}

bool ler_investimentos_existentes(std::vector<Investimento>* investimentos, std::string* erro) {
  return percorrer_investimentos(guardar_em(investimentos), erro);
}

// Segue os links simbólicos até o arquivo de verdade: a troca atômica
// substitui o alvo, e o link continua sendo link.
static bool resolver_links(std::string caminho, std::string* destino) {
#ifdef _WIN32
  *destino = caminho;
  return true;
#else
  for (int saltos = 0; saltos < 40; ++saltos) {
    char alvo[4096];
    ssize_t tamanho = readlink(caminho.c_str(), alvo, sizeof alvo);
    if (tamanho < 0) {
      if (errno != EINVAL && errno != ENOENT) return false;
      *destino = caminho;
      return true;
    }
    if (static_cast<size_t>(tamanho) == sizeof alvo) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string relativo(alvo, static_cast<size_t>(tamanho));
    size_t barra = caminho.rfind('/');
    bool absoluto = relativo[0] == '/';
    caminho = absoluto || barra == std::string::npos ? relativo : caminho.substr(0, barra + 1) + relativo;
  }
  errno = ELOOP;
  return false;
#endif
}

static bool escrever_tudo(int descritor, std::string_view conteudo) {
  while (!conteudo.empty()) {
    ssize_t n = write(descritor, conteudo.data(), conteudo.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    conteudo.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Cria um arquivo temporário novo ao lado do destino. O nome leva o número do
// processo e um contador; um que sobrou de uma queda não atrapalha, pois
// O_EXCL só aceita um nome livre.
static int criar_temporario(const std::string& destino, std::string* temporario) {
  static unsigned contador = 0;
  for (int tentativa = 0; tentativa < 1000; ++tentativa) {
    *temporario = destino + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(contador++);
    int descritor = open(temporario->c_str(), O_WRONLY | O_CREAT | O_EXCL | SEM_HERANCA, 0666);
    if (descritor >= 0 || errno != EEXIST) return descritor;
  }
  errno = EEXIST;
  return -1;
}

// Garante em disco a entrada do diretório que o rename acabou de trocar.
static void sincronizar_diretorio([[maybe_unused]] const std::string& arquivo) {
#ifndef _WIN32
  size_t barra = arquivo.rfind('/');
  std::string diretorio = barra == std::string::npos ? "." : arquivo.substr(0, barra + 1);
  int descritor = open(diretorio.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descritor < 0) return;
  fsync(descritor);
  close(descritor);
#endif
}

// A troca do conteúdo do arquivo de dados é atômica: o texto novo vai para
// um temporário no mesmo diretório, que é levado ao disco e renomeado sobre o
// original. Uma queda em qualquer momento deixa o conteúdo velho ou o novo,
// nunca uma mistura. O texto vai ao temporário aos pedaços, à medida que é
// produzido, para que um arquivo grande não precise existir inteiro também
// em memória.
namespace {
struct Gravacao {
  std::string destino;      // o arquivo de verdade, depois de seguir os links
  std::string temporario;
  int descritor = -1;
  std::string pedaco;       // o que ainda não foi ao temporário
  int falha = 0;            // o errno da primeira falha, ou 0
};
}  // namespace

static bool comecar_gravacao(Gravacao* gravacao) {
  if (!resolver_links(ARQUIVO_DADOS, &gravacao->destino)) return false;
  gravacao->descritor = criar_temporario(gravacao->destino, &gravacao->temporario);
  return gravacao->descritor >= 0;
}

// Leva ao temporário o que se acumulou, quando já é bastante.
static void aliviar(Gravacao* gravacao, size_t limite = 1 << 20) {
  if (gravacao->pedaco.size() < limite) return;
  if (gravacao->falha == 0 && !escrever_tudo(gravacao->descritor, gravacao->pedaco)) gravacao->falha = errno;
  gravacao->pedaco.clear();
}

static void desistir_da_gravacao(Gravacao* gravacao) {
  close(gravacao->descritor);
  unlink(gravacao->temporario.c_str());
}

// Termina o temporário (com as permissões do original), leva-o ao disco e o
// põe no lugar do original. Devolve false com errno preenchido se falhar,
// sem deixar o temporário para trás.
static bool concluir_gravacao(Gravacao* gravacao) {
  aliviar(gravacao, 0);
  if (gravacao->falha == 0 && !copiar_permissoes(gravacao->descritor, gravacao->destino)) gravacao->falha = errno;
  if (gravacao->falha == 0 && !levar_ao_disco(gravacao->descritor)) gravacao->falha = errno;
  if (close(gravacao->descritor) != 0 && gravacao->falha == 0) gravacao->falha = errno;
  if (gravacao->falha == 0 && !trocar_arquivo(gravacao->temporario, gravacao->destino)) gravacao->falha = errno;
  if (gravacao->falha != 0) {
    unlink(gravacao->temporario.c_str());
    errno = gravacao->falha;
    return false;
  }
  sincronizar_diretorio(gravacao->destino);
  return true;
}

static std::string explicar_falha_de_gravacao() {
  return contexto("gravando") + descrever_errno(errno) + "; o arquivo ficou como estava";
}

bool salvar_alteracoes(const std::vector<Investimento>& investimentos, std::string* erro) {
  Gravacao gravacao;
  if (!comecar_gravacao(&gravacao)) {
    *erro = explicar_falha_de_gravacao();
    return false;
  }
  gravacao.pedaco = "[";
  for (size_t i = 0; i < investimentos.size(); ++i) {
    acrescentar_investimento_json(&gravacao.pedaco, investimentos[i], i == 0);
    aliviar(&gravacao);
  }
  gravacao.pedaco.push_back(']');
  if (concluir_gravacao(&gravacao)) return true;
  *erro = explicar_falha_de_gravacao();
  return false;
}

bool criar_investimentos_inciais(std::string* erro) {
  const std::vector<Investimento> exemplos = {
      {1, "celular", 1500, {}},        {2, "geladeira", 1300, {}}, {3, "notebook", 3500, {}},
      {4, "IPhone", 7000, {}},         {5, "Placa de Video", 1200, {}},
      {6, "PS5", 4999, {}},
  };
  return salvar_alteracoes(exemplos, erro);
}

// ===========================================================================
// Tabela
//
// Estilo simples: títulos, traços sob cada título e uma linha por registro,
// duas colunas de espaço entre as colunas. Cada coluna tem a largura da sua
// célula mais larga e pelo menos a do título mais dois. As células são
// pedidas a uma função, duas vezes cada (uma para medir, outra para
// escrever), para que uma lista de um milhão de linhas não precise existir
// em memória também como texto.

static void acrescentar_celula(std::string* saida, std::string_view texto, size_t largura, bool a_direita) {
  size_t folga = largura - std::min(largura, medir_largura(texto));
  if (a_direita) saida->append(folga, ' ');
  saida->append(texto);
  if (!a_direita) saida->append(folga, ' ');
}

void formatar_tabela(const std::vector<std::string>& titulos, const std::vector<bool>& numerica,
                     size_t quantidade, const CelulaTabela& celula, const EntregaTexto& entregar) {
  std::vector<size_t> larguras;
  for (const std::string& titulo : titulos) larguras.push_back(medir_largura(titulo) + 2);
  for (size_t linha = 0; linha < quantidade; ++linha)
    for (size_t coluna = 0; coluna < titulos.size(); ++coluna)
      larguras[coluna] = std::max(larguras[coluna], medir_largura(celula(linha, coluna)));

  std::string saida;
  auto acrescentar_linha = [&](const auto& texto_da_coluna) {
    for (size_t coluna = 0; coluna < titulos.size(); ++coluna) {
      if (coluna > 0) saida.append("  ");
      acrescentar_celula(&saida, texto_da_coluna(coluna), larguras[coluna], numerica[coluna]);
    }
    saida.push_back('\n');
    // Entrega aos pedaços, para que o texto de uma lista enorme não ocupe
    // memória de uma vez.
    if (saida.size() > (1 << 16)) {
      entregar(saida);
      saida.clear();
    }
  };
  acrescentar_linha([&](size_t coluna) { return titulos[coluna]; });
  acrescentar_linha([&](size_t coluna) { return std::string(larguras[coluna], '-'); });
  for (size_t linha = 0; linha < quantidade; ++linha)
    acrescentar_linha([&](size_t coluna) { return celula(linha, coluna); });
  entregar(saida);
}

// ===========================================================================
// Conversa com o usuário

// Escreve o prompt e lê a resposta. Uma linha que não é UTF-8 válido não
// entra no programa: ela poderia acabar gravada no arquivo de dados.
static Status perguntar(std::string_view prompt, std::string* resposta, std::string* erro) {
  escrever(prompt);
  descarregar_saida();
  if (!ler_linha(resposta)) return Status::fim_da_entrada;
  if (!eh_utf8_valido(*resposta)) {
    *erro = "a linha digitada não é texto UTF-8 válido; nada foi alterado";
    return Status::erro;
  }
  return Status::ok;
}

// ===========================================================================
// Telas

static std::string formatar_inteiro_128(__int128 numero) {
  unsigned __int128 absoluto = numero < 0 ? -static_cast<unsigned __int128>(numero) : numero;
  std::string algarismos;
  do {
    algarismos.push_back(static_cast<char>('0' + static_cast<int>(absoluto % 10)));
    absoluto /= 10;
  } while (absoluto != 0);
  if (numero < 0) algarismos.push_back('-');
  return std::string(algarismos.rbegin(), algarismos.rend());
}

Status exibir_investimento_total(std::string* erro) {
  // 128 bits: a soma de valores de 64 bits não dá a volta.
  __int128 total = 0;
  auto somar = [&](const Investimento& investimento, std::string_view) { total += investimento.valor; };
  if (!percorrer_investimentos(somar, erro)) return Status::erro;
  verde("O total investido até o momento foi de: R$" + formatar_inteiro_128(total));
  return Status::ok;
}

Status listar_investimentos(std::string* erro, bool exibir_todos) {
  // A tela inicial mostra só os cinco primeiros: não guarda o resto.
  std::vector<Investimento> investimentos;
  bool lido = exibir_todos ? ler_investimentos_existentes(&investimentos, erro)
                           : percorrer_investimentos(
                                 [&](const Investimento& investimento, std::string_view) {
                                   if (investimentos.size() < 5) investimentos.push_back(investimento);
                                 },
                                 erro);
  if (!lido) return Status::erro;
  size_t quantidade = investimentos.size();
  auto celula = [&](size_t linha, size_t coluna) {
    const Investimento& investimento = investimentos[linha];
    if (coluna == 0) return std::to_string(investimento.id);
    if (coluna == 1) return escapar_nao_imprimiveis(investimento.nome);
    return std::to_string(investimento.valor);
  };
  formatar_tabela({"id", "nome", "valor"}, {true, false, true}, quantidade, celula, escrever);
  return Status::ok;
}

Status apresentar_menu(std::string* escolha, std::string* erro) {
  separar_por_linha();
  verde("1 - Listar todos investimentos");
  amarelo("2 - Editar investimento existente");
  vermelho("3 - Excluir um investimento");
  verde("4 - Criar investimento");
  Status status = perguntar("Digite uma opção: ", escolha, erro);
  if (status != Status::fim_da_entrada) separar_por_linha();
  return status;
}

// ===========================================================================
// Ações que mudam os investimentos
//
// Cada ação lê a lista, pede e converte o que falta, muda a sua cópia, grava
// a lista inteira e só então confirma na tela. Qualquer falha antes da
// gravação deixa o arquivo como estava.

Status editar_investimento_existente(std::string_view investimento_id, std::string* erro) {
  std::vector<Investimento> investimentos;
  if (!ler_investimentos_existentes(&investimentos, erro)) return Status::erro;
  std::string novo_nome, novo_valor;
  if (Status status = perguntar("Digite o novo nome: ", &novo_nome, erro); status != Status::ok) return status;
  if (Status status = perguntar("Digite o novo valor: ", &novo_valor, erro); status != Status::ok) return status;

  // O id só é convertido quando há registros com que compará-lo.
  int64_t id = 0;
  if (!investimentos.empty() && !converter_digitado(investimento_id, &id, erro)) return Status::erro;
  for (Investimento& investimento : investimentos) {
    if (investimento.id != id) continue;
    if (!novo_nome.empty()) investimento.nome = novo_nome;
    if (!novo_valor.empty() && !converter_digitado(novo_valor, &investimento.valor, erro)) return Status::erro;
    if (!salvar_alteracoes(investimentos, erro)) return Status::erro;
    escrever(formatar_investimento(investimento) + "\n");
  }
  return Status::ok;
}

Status excluir_investimento(std::string_view investimento_id, std::string* erro) {
  std::vector<Investimento> investimentos;
  if (!ler_investimentos_existentes(&investimentos, erro)) return Status::erro;
  int64_t id = 0;
  if (!investimentos.empty() && !converter_digitado(investimento_id, &id, erro)) return Status::erro;
  // Um arquivo editado à mão pode repetir um id: cada registro com ele sai,
  // com a sua gravação e a sua mensagem.
  for (size_t i = 0; i < investimentos.size();) {
    if (investimentos[i].id != id) {
      ++i;
      continue;
    }
    Investimento removido = std::move(investimentos[i]);
    investimentos.erase(investimentos.begin() + static_cast<std::ptrdiff_t>(i));
    if (!salvar_alteracoes(investimentos, erro)) return Status::erro;
    escrever("O investimento " + formatar_investimento(removido) + " foi excluído com sucesso!\n");
  }
  return Status::ok;
}

bool obter_ultimo_id(std::optional<int64_t> id_do_ultimo, int64_t* proximo_id) {
  if (!id_do_ultimo) {
    *proximo_id = 1;
    return true;
  }
  if (*id_do_ultimo == INT64_MAX) return false;
  *proximo_id = *id_do_ultimo + 1;
  return true;
}

Status criar_novo_investimento(std::string_view nome, int64_t valor, std::string* erro) {
  // Criar só acrescenta no fim, e o arquivo pode ter milhões de registros:
  // em vez de montar a lista em memória, cada registro lido segue direto
  // para o arquivo novo, e o novo registro entra depois do último.
  Gravacao gravacao;
  if (!comecar_gravacao(&gravacao)) {
    *erro = explicar_falha_de_gravacao();
    return Status::erro;
  }
  gravacao.pedaco = "[";
  std::optional<int64_t> id_do_ultimo;
  auto copiar = [&](const Investimento& investimento, std::string_view como_gravado) {
    if (como_gravado.empty()) {
      acrescentar_investimento_json(&gravacao.pedaco, investimento, !id_do_ultimo);
    } else {
      if (id_do_ultimo) gravacao.pedaco.append(", ");
      gravacao.pedaco.append(como_gravado);
    }
    aliviar(&gravacao);
    id_do_ultimo = investimento.id;
  };
  if (!percorrer_investimentos(copiar, erro)) {
    desistir_da_gravacao(&gravacao);
    return Status::erro;
  }
  Investimento novo{0, std::string(nome), valor, {}};
  if (!obter_ultimo_id(id_do_ultimo, &novo.id)) {
    desistir_da_gravacao(&gravacao);
    *erro = "o último investimento tem o id " + std::to_string(*id_do_ultimo) +
            ", o maior possível; não há id para um novo";
    return Status::erro;
  }
  acrescentar_investimento_json(&gravacao.pedaco, novo, !id_do_ultimo);
  gravacao.pedaco.push_back(']');
  if (!concluir_gravacao(&gravacao)) {
    *erro = explicar_falha_de_gravacao();
    return Status::erro;
  }
  verde("o " + formatar_investimento(novo) + " acaba de ser criado");
  return Status::ok;
}

// ===========================================================================
// Música de fundo
//
// A música toca numa thread própria, do abrir o arquivo à última amostra,
// para que a tela inicial nunca espere pelo som. As bibliotecas de áudio
// (libsndfile e ALSA) são carregadas por essa thread com dlopen: a abertura
// não paga pela carga delas. Qualquer falha (sem arquivo, arquivo que não é
// áudio, sem placa de som, placa ocupada) só deixa o programa em silêncio.
// O programa não espera a música acabar nem a interrompe: ao sair, ela some
// com o processo.

#ifdef _WIN32

void tocar_musica_de_fundo() {
  // Sem o arquivo não há o que tocar: nem se acorda o tocador do sistema.
  if (_access(ARQUIVO_SOM, 0) != 0) return;
  PlaySoundW(L"1. Rarev Ivar.wav", nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
}

#else

namespace {
// As funções usadas das duas bibliotecas, achadas em tempo de execução.
struct BibliotecasDeSom {
  decltype(&sf_open) abrir_arquivo;
  decltype(&sf_readf_short) ler_16_bits;
  decltype(&sf_readf_int) ler_32_bits;
  decltype(&sf_readf_float) ler_flutuante;
  decltype(&sf_close) fechar_arquivo;
  decltype(&snd_lib_error_set_handler) desviar_erros;
  decltype(&snd_pcm_open) abrir_saida;
  decltype(&snd_pcm_nonblock) mudar_bloqueio;
  decltype(&snd_pcm_set_params) configurar_saida;
  decltype(&snd_pcm_writei) tocar;
  decltype(&snd_pcm_recover) recuperar;
  decltype(&snd_pcm_drain) esvaziar;
  decltype(&snd_pcm_close) fechar_saida;
};
}  // namespace

template <typename Funcao>
static bool achar(void* biblioteca, const char* nome, Funcao* funcao) {
  *funcao = reinterpret_cast<Funcao>(dlsym(biblioteca, nome));
  return *funcao != nullptr;
}

static bool carregar_bibliotecas_de_som(BibliotecasDeSom* som) {
  void* sndfile = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  return sndfile != nullptr && alsa != nullptr && achar(sndfile, "sf_open", &som->abrir_arquivo) &&
         achar(sndfile, "sf_readf_short", &som->ler_16_bits) && achar(sndfile, "sf_readf_int", &som->ler_32_bits) &&
         achar(sndfile, "sf_readf_float", &som->ler_flutuante) && achar(sndfile, "sf_close", &som->fechar_arquivo) &&
         achar(alsa, "snd_lib_error_set_handler", &som->desviar_erros) &&
         achar(alsa, "snd_pcm_open", &som->abrir_saida) && achar(alsa, "snd_pcm_nonblock", &som->mudar_bloqueio) &&
         achar(alsa, "snd_pcm_set_params", &som->configurar_saida) && achar(alsa, "snd_pcm_writei", &som->tocar) &&
         achar(alsa, "snd_pcm_recover", &som->recuperar) && achar(alsa, "snd_pcm_drain", &som->esvaziar) &&
         achar(alsa, "snd_pcm_close", &som->fechar_saida);
}

// O ALSA escreve os próprios erros na saída de erros; aqui eles não servem
// a ninguém, e a saída de erros é do programa.
static void silenciar_alsa(const char*, int, const char*, int, const char*, ...) {}

// As amostras vão à placa no formato em que estão no arquivo (16 bits, 32
// bits ou ponto flutuante), sem conversão que as altere.
static snd_pcm_format_t escolher_formato(const SF_INFO& info) {
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: return SND_PCM_FORMAT_S32;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: return SND_PCM_FORMAT_FLOAT;
    default: return SND_PCM_FORMAT_S16;
  }
}

// Lê e toca bloco a bloco: a música nunca fica inteira em memória.
static void tocar_ate_o_fim(const BibliotecasDeSom& som, SNDFILE* arquivo, snd_pcm_t* saida,
                            snd_pcm_format_t formato, int canais) {
  constexpr sf_count_t QUADROS = 4096;
  std::vector<char> bloco(static_cast<size_t>(QUADROS * canais) * 4);
  for (;;) {
    sf_count_t lidos;
    if (formato == SND_PCM_FORMAT_S32) lidos = som.ler_32_bits(arquivo, reinterpret_cast<int*>(bloco.data()), QUADROS);
    else if (formato == SND_PCM_FORMAT_FLOAT) lidos = som.ler_flutuante(arquivo, reinterpret_cast<float*>(bloco.data()), QUADROS);
    else lidos = som.ler_16_bits(arquivo, reinterpret_cast<short*>(bloco.data()), QUADROS);
    if (lidos <= 0) return;
    const char* resto = bloco.data();
    size_t bytes_por_quadro = static_cast<size_t>(canais) * (formato == SND_PCM_FORMAT_S16 ? 2 : 4);
    while (lidos > 0) {
      snd_pcm_sframes_t tocados = som.tocar(saida, resto, static_cast<snd_pcm_uframes_t>(lidos));
      if (tocados < 0 && som.recuperar(saida, static_cast<int>(tocados), 1) < 0) return;
      if (tocados < 0) continue;
      lidos -= tocados;
      resto += static_cast<size_t>(tocados) * bytes_por_quadro;
    }
  }
}

static void tocar_em_segundo_plano() {
  BibliotecasDeSom som;
  if (!carregar_bibliotecas_de_som(&som)) return;
  som.desviar_erros(silenciar_alsa);
  SF_INFO info{};
  SNDFILE* arquivo = som.abrir_arquivo(ARQUIVO_SOM, SFM_READ, &info);
  if (arquivo == nullptr) return;
  snd_pcm_t* saida = nullptr;
  snd_pcm_format_t formato = escolher_formato(info);
  // Abrir sem bloquear: uma placa ocupada recusa na hora em vez de esperar.
  if (som.abrir_saida(&saida, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0) {
    if (som.mudar_bloqueio(saida, 0) == 0 &&
        som.configurar_saida(saida, formato, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(info.channels),
                             static_cast<unsigned>(info.samplerate), 1, 500000) == 0) {
      tocar_ate_o_fim(som, arquivo, saida, formato, info.channels);
      som.esvaziar(saida);
    }
    som.fechar_saida(saida);
  }
  som.fechar_arquivo(arquivo);
}

void tocar_musica_de_fundo() {
  // Sem o arquivo não há o que tocar: nem se cria a thread.
  if (access(ARQUIVO_SOM, F_OK) != 0) return;
  std::thread(tocar_em_segundo_plano).detach();
}

#endif

// ===========================================================================
// O programa

// Os ramos do menu: pedem o que a ação precisa e a executam.
static Status executar_escolha(const std::string& escolha, std::string* erro) {
  std::string resposta;
  if (escolha == "1") return listar_investimentos(erro, true);
  if (escolha == "2") {
    if (Status status = perguntar("Qual investimento deseja alterar:", &resposta, erro); status != Status::ok)
      return status;
    return editar_investimento_existente(resposta, erro);
  }
  if (escolha == "3") {
    if (Status status = perguntar("Digite o id do investimento a excluir: ", &resposta, erro);
        status != Status::ok)
      return status;
    return excluir_investimento(resposta, erro);
  }
  if (escolha == "4") {
    std::string linha_valor;
    int64_t valor = 0;
    if (Status status = perguntar("Nome do investimento: ", &resposta, erro); status != Status::ok) return status;
    if (Status status = perguntar("Valor do investimento: ", &linha_valor, erro); status != Status::ok)
      return status;
    if (!converter_digitado(linha_valor, &valor, erro)) return Status::erro;
    return criar_novo_investimento(resposta, valor, erro);
  }
  return Status::ok;  // qualquer outra linha só traz o menu de volta
}

static void relatar_erro(const std::string& erro) { escrever_erro("cofrali: erro: " + erro + "\n"); }

int executar_programa() {
#ifdef SIGXFSZ
  // Passar do limite de tamanho de arquivo vira um erro de gravação comum,
  // em vez de matar o programa no meio dela.
  signal(SIGXFSZ, SIG_IGN);
#endif
  tocar_musica_de_fundo();
  apresentar_programa();
  std::string erro;
  if (exibir_investimento_total(&erro) != Status::ok || listar_investimentos(&erro) != Status::ok) {
    relatar_erro(erro);
    return 1;
  }
  for (;;) {
    std::string escolha;
    Status status = apresentar_menu(&escolha, &erro);
    if (status == Status::ok) status = executar_escolha(escolha, &erro);
    if (status == Status::erro) relatar_erro(erro);
    if (status == Status::fim_da_entrada) {
      // A entrada acabou: termina a linha do prompt para o shell voltar limpo.
      escrever("\n");
      descarregar_saida();
      return 0;
    }
  }
}
