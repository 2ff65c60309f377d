// COFRALI: a música de fundo.
//
// Tocada uma vez, ao abrir, sem que o programa a espere: ao sair, ela some
// com o processo. Qualquer falha (sem arquivo, arquivo que não
// é áudio, sem placa de som, placa ocupada) só deixa o programa em silêncio.
// A metade de cada sistema está em app_som_posix.cpp e app_som_windows.cpp.
#pragma once

#include <string>

/// Começa a tocar o arquivo WAV e volta na hora; sem som, fica em silêncio.
void tocar_musica_de_fundo(const std::string& arquivo);

/// No fim do programa: para a música onde o tocador do sistema tem uma
/// thread própria que não pode estar no meio de um pedido quando o processo
/// acaba (no Windows); no POSIX a thread solta some com o processo, e nada
/// espera por ela.
void parar_musica_de_fundo();
