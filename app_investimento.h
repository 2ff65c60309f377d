// COFRALI: o investimento, o registro de que a lista é feita.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// Um membro que o arquivo traz além de id, nome e valor. Ele é guardado já na
/// forma escrita, para ser gravado de volta tal como veio.
struct MembroExtra {
  std::string nome;
  std::string valor_json;
};

/// O maior nome, em bytes de UTF-8, que um investimento novo pode ter, seja
/// digitado ou importado: bem mais do que qualquer nome de investimento, e
/// pouco perto da memória de quem vai abrir o arquivo depois (um nome de
/// megabytes deixaria o arquivo sem abrir numa máquina com pouca memória).
/// Um arquivo editado à mão com nomes maiores ainda se abre.
constexpr size_t MAIOR_NOME_NOVO = 65536;

struct Investimento {
  int64_t id = 0;
  std::string nome;
  int64_t valor = 0;
  std::vector<MembroExtra> outros;
};
