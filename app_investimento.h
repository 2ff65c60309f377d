// COFRALI: o investimento, o registro de que a lista é feita.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Um membro que o arquivo traz além de id, nome e valor. Ele é guardado já na
/// forma escrita, para ser gravado de volta tal como veio.
struct MembroExtra {
  std::string nome;
  std::string valor_json;
};

struct Investimento {
  int64_t id = 0;
  std::string nome;
  int64_t valor = 0;
  std::vector<MembroExtra> outros;
};
