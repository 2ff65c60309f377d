// Nomes maiores que os pedaços de 64 KiB em que um nome de megabytes é
// escapado e escrito, com o que pode cair num corte: um caractere de dois e
// de quatro bytes atravessando a fronteira, uma sequência que termina no
// meio, uma longa fileira de bytes de continuação soltos, escapes e aspas.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> nomes_enormes() {
  constexpr size_t PEDACO = size_t{1} << 16;
  std::string misturado;
  while (misturado.size() < 3 * PEDACO) misturado += "ç\t\n'\"\\ a中🚀\x7f\u200b";
  return {
      std::string(PEDACO - 1, 'a') + "é" + std::string(10, 'b'),
      std::string(PEDACO - 2, 'a') + "🚀x",
      std::string(PEDACO - 1, 'a') + "\xe2\x82" "A" + std::string(PEDACO, 'c'),
      std::string(PEDACO, 'a') + std::string(70000, '\x80') + "z",
      std::string(3 * PEDACO + 7, 'n'),
      misturado,
  };
}
