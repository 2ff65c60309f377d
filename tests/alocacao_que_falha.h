// Uma alocação de memória que falha quando o teste pede: o operator new
// deste executável de testes conta as alocações e lança std::bad_alloc na
// que foi armada, uma vez só, como a memória que acaba num ponto qualquer.
#pragma once

/// A `numero`-ésima alocação a partir de agora (1 é a próxima) falha; 0
/// desarma.
void falhar_alocacao_numero(long numero);

/// Se a alocação armada por último já falhou.
bool alocacao_falhou();
