// COFRALI: a forma escrita pedaço a pedaço, o que o escritor e os dois
// leitores têm em comum. Só os app_json_*.cpp e app_json.cpp o incluem; o
// resto do programa vê a forma pelos cabeçalhos públicos (app_json.h).
//
//   os pedaços de texto   ABRE_LISTA, ENTRE_REGISTROS, ANTES_DO_ID... FECHA_LISTA
//   MARCA_BOM             a marca de ordem de bytes, que os leitores pulam
//   acrescentar_pedaco    um pedaço, com o tamanho que o compilador já sabe
//   acrescentar_texto_json, acrescentar_chave, acrescentar_membro
//                         do escritor (app_json_escrita.cpp), e com eles o
//                         leitor geral reescreve os membros a mais
//
// O escritor escreve estes pedaços e o leitor rápido espera os mesmos: uma
// mudança de forma muda os dois juntos.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr char ABRE_LISTA[] = "[";
constexpr char ENTRE_REGISTROS[] = ", ";
constexpr char FECHA_LISTA[] = "]";
constexpr char ANTES_DO_ID[] = "{\"id\": ";
constexpr char ANTES_DO_NOME[] = ", \"nome\": ";
constexpr char ANTES_DO_VALOR[] = ", \"valor\": ";
constexpr char ENTRE_MEMBROS[] = ", ";
constexpr char DEPOIS_DA_CHAVE[] = ": ";
constexpr char FECHA_REGISTRO[] = "}";
// Os valores dos membros a mais, que podem ser listas e objetos quaisquer.
constexpr char ENTRE_ELEMENTOS[] = ", ";
constexpr char ABRE_OBJETO[] = "{";
constexpr char FECHA_OBJETO[] = "}";

// Editores do Windows costumam gravar uma marca de ordem de bytes no início;
// os leitores a pulam.
constexpr std::string_view MARCA_BOM = "\xef\xbb\xbf";

// Um dos pedaços da forma escrita, com o tamanho que o compilador já sabe:
// sem medi-lo (strlen) a cada registro de uma cópia de um milhão.
template <size_t N>
static void acrescentar_pedaco(std::string* saida, const char (&pedaco)[N]) {
  saida->append(pedaco, N - 1);
}

/// Um texto JSON entre aspas, com os escapes da forma escrita.
void acrescentar_texto_json(std::string* saida, std::string_view texto);

/// A chave de um membro e o ": " que a segue.
void acrescentar_chave(std::string* saida, std::string_view nome);

/// O separador e a chave de um membro que não é o primeiro do objeto.
void acrescentar_membro(std::string* saida, std::string_view nome);
