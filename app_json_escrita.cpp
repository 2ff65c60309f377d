// COFRALI: o escritor da forma escrita (app_json_escrita.h).
//
// Byte a byte como app_json_escrita.h a descreve, e sempre igual para a
// mesma lista: é o que deixa o leitor rápido reconhecer um registro e copiá-lo
// sem reescrever.
#include "app_json_escrita.h"

#include "app_json_forma.h"
#include "app_texto.h"

#include <charconv>
#include <cstdint>
#include <utility>

// O texto entre as aspas de uma string JSON.
static void acrescentar_escapado_json(std::string* saida, std::string_view texto) {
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
}

void acrescentar_texto_json(std::string* saida, std::string_view texto) {
  saida->push_back('"');
  acrescentar_escapado_json(saida, texto);
  saida->push_back('"');
}

static void acrescentar_inteiro(std::string* saida, int64_t numero) {
  char digitos[24];
  auto [fim, codigo] = std::to_chars(digitos, digitos + sizeof digitos, numero);
  saida->append(digitos, fim);
}

void acrescentar_chave(std::string* saida, std::string_view nome) {
  acrescentar_texto_json(saida, nome);
  acrescentar_pedaco(saida, DEPOIS_DA_CHAVE);
}

void acrescentar_membro(std::string* saida, std::string_view nome) {
  acrescentar_pedaco(saida, ENTRE_MEMBROS);
  acrescentar_chave(saida, nome);
}

void abrir_lista(ListaEscrita* lista) {
  acrescentar_pedaco(&lista->texto, ABRE_LISTA);
  lista->algum = false;
}

void fechar_lista(ListaEscrita* lista) { acrescentar_pedaco(&lista->texto, FECHA_LISTA); }

// O separador antes de um registro que não é o primeiro.
static void separar_registro(ListaEscrita* lista) {
  if (lista->algum) acrescentar_pedaco(&lista->texto, ENTRE_REGISTROS);
  lista->algum = true;
}

// O nome de um registro, aos pedaços se há quem os entregue.
static void acrescentar_nome_json(std::string* saida, std::string_view nome, const std::function<void()>& entregar) {
  constexpr size_t PEDACO = size_t{1} << 16;
  if (!entregar || nome.size() <= PEDACO) {
    acrescentar_texto_json(saida, nome);
    return;
  }
  saida->push_back('"');
  while (!nome.empty()) {
    size_t corte = achar_fim_do_pedaco(nome, PEDACO);
    acrescentar_escapado_json(saida, nome.substr(0, corte));
    nome.remove_prefix(corte);
    entregar();
  }
  saida->push_back('"');
}

void acrescentar_investimento_json(ListaEscrita* lista, const Investimento& investimento,
                                   const std::function<void()>& entregar) {
  separar_registro(lista);
  std::string* saida = &lista->texto;
  acrescentar_pedaco(saida, ANTES_DO_ID);
  acrescentar_inteiro(saida, investimento.id);
  acrescentar_pedaco(saida, ANTES_DO_NOME);
  acrescentar_nome_json(saida, investimento.nome, entregar);
  acrescentar_pedaco(saida, ANTES_DO_VALOR);
  acrescentar_inteiro(saida, investimento.valor);
  for (const MembroExtra& extra : investimento.outros) {
    acrescentar_membro(saida, extra.nome);
    saida->append(extra.valor_json);
  }
  acrescentar_pedaco(saida, FECHA_REGISTRO);
}

void acrescentar_registro_gravado(ListaEscrita* lista, std::string_view como_gravado) {
  separar_registro(lista);
  lista->texto.append(como_gravado);
}

std::string codificar_investimentos(const std::vector<Investimento>& investimentos) {
  ListaEscrita lista;
  abrir_lista(&lista);
  for (const Investimento& investimento : investimentos) acrescentar_investimento_json(&lista, investimento);
  fechar_lista(&lista);
  return std::move(lista.texto);
}
