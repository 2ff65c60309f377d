// COFRALI: o leitor geral da forma escrita (app_json_leitor_geral.h).
//
// O leitor aceita qualquer texto JSON (espaços, ordem dos membros, escapes) e
// recusa, com uma explicação que aponta o elemento, o membro ou a linha e a
// coluna, tudo o que não é uma lista de objetos com id, nome e valor.
#include "app_json_leitor_geral.h"

#include "app_json_forma.h"
#include "app_texto.h"

#include <simdjson.h>

#include <cstdint>
#include <utility>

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
    case simdjson::NUMBER_OUT_OF_RANGE: return "número fora do intervalo de 64 bits";
    case simdjson::INCORRECT_TYPE: return "valor de um tipo inesperado";
    case simdjson::TRAILING_CONTENT: return "há conteúdo depois do fim da lista";
    // Os demais não deveriam acontecer com um arquivo lido inteiro; o número
    // identifica o caso sem pôr na tela o texto em inglês da biblioteca.
    default: return "JSON inválido (erro " + std::to_string(static_cast<int>(codigo)) + " do leitor de JSON)";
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
      acrescentar_pedaco(saida, ABRE_LISTA);
      bool primeiro = true;
      for (auto item : lista) {
        od::value interno;
        if (auto codigo = item.get(interno)) return falhar_json(leitor, codigo, erro);
        if (!primeiro) saida->append(ENTRE_ELEMENTOS);
        primeiro = false;
        if (!codificar_valor(leitor, interno, saida, erro, profundidade + 1)) return false;
      }
      acrescentar_pedaco(saida, FECHA_LISTA);
      return true;
    }
    case od::json_type::object: {
      od::object objeto;
      if (auto codigo = valor.get_object().get(objeto)) return falhar_json(leitor, codigo, erro);
      saida->append(ABRE_OBJETO);
      bool primeiro = true;
      for (auto campo_lido : objeto) {
        od::field campo;
        std::string_view chave;
        if (auto codigo = std::move(campo_lido).get(campo)) return falhar_json(leitor, codigo, erro);
        if (auto codigo = campo.unescaped_key().get(chave)) return falhar_json(leitor, codigo, erro);
        if (primeiro) acrescentar_chave(saida, chave);
        else acrescentar_membro(saida, chave);
        primeiro = false;
        if (!codificar_valor(leitor, campo.value(), saida, erro, profundidade + 1)) return false;
      }
      saida->append(FECHA_OBJETO);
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

static bool decodificar(simdjson::padded_string_view texto, const VisitarGravado& visitar, std::string* erro) {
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

bool decodificar_com_folga(const char* texto, size_t tamanho, size_t capacidade, const VisitarGravado& visitar,
                           std::string* erro) {
  return decodificar(simdjson::padded_string_view(texto, tamanho, capacidade), visitar, erro);
}

bool decodificar_investimentos(std::string_view conteudo, std::vector<Investimento>* investimentos,
                               std::string* erro) {
  simdjson::padded_string copia(conteudo);
  investimentos->clear();
  auto guardar = [&](const Investimento& investimento, std::string_view) { investimentos->push_back(investimento); };
  return decodificar(copia, guardar, erro);
}

bool descrever_comeco_que_nao_e_lista(std::string_view comeco, std::string* erro) {
  if (comeco.empty()) {
    *erro = descrever_erro_json(simdjson::EMPTY);
    return false;
  }
  char c = comeco[0];
  if (c == '[') return true;
  std::string tipo;
  if (c == '{') tipo = descrever_tipo(od::json_type::object);
  else if (c == '"') tipo = descrever_tipo(od::json_type::string);
  else if (c == '-' || (c >= '0' && c <= '9')) tipo = descrever_tipo(od::json_type::number);
  else if (c == 't' || c == 'f') tipo = descrever_tipo(od::json_type::boolean);
  else if (c == 'n') tipo = descrever_tipo(od::json_type::null);
  if (tipo.empty())
    *erro = "o conteúdo deveria ser uma lista JSON ([...]), mas nem é JSON: começa com o byte 0x" +
            std::string(1, "0123456789abcdef"[(c >> 4) & 0xf]) + "0123456789abcdef"[c & 0xf];
  else
    *erro = "o conteúdo deveria ser uma lista JSON ([...]), mas é " + tipo;
  return false;
}
