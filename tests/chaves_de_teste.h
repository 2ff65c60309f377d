// As chaves dos testes: o que leva o programa, dentro do processo do teste,
// a um caminho que a máquina sozinha não escolheria (duas partes numa
// máquina de oito núcleos, o leitor sem AVX2), ou conta o que ele faz. Cada
// uma é definida no arquivo da peça que ela muda, e o programa nunca a
// chama; só os testes as veem, por este cabeçalho. As falhas do sistema
// passam pela tabela do sistema (usar_sistema, app_sistema.h).
#pragma once

#include "app_sistema.h"

#include <cstdint>
#include <functional>
#include <thread>

// ---------------------------------------------------------------------------
// A leitura em partes (app_partes.cpp)

/// Quantas partes as leituras usam: uma para cada núcleo que o processo pode
/// usar (contar_nucleos), de 2 a PARTES, ou as fixadas por usar_partes.
int contar_partes();

/// Fixa em `quantas` (de 1 a PARTES) as partes que as leituras usam, seja
/// qual for a máquina; 0 volta às da máquina.
void usar_partes(int quantas);

/// Põe `criar` no lugar de criar_thread_sem_sinais para as threads das
/// partes (nullptr volta a ela): um teste conta as threads que uma leitura
/// cria, ou recusa algumas como o sistema num limite de processos.
void usar_criacao_de_threads(Erro (*criar)(std::function<void()> funcao, std::thread* thread));

// ---------------------------------------------------------------------------
// O leitor rápido (app_json_leitor_rapido.cpp)

/// Liga ou desliga as instruções largas (AVX2) que o leitor escolhe sozinho
/// quando a CPU as tem: para os testes passarem pelos dois caminhos. Devolve
/// false se pediu ligar e a CPU não as tem (fica o outro).
bool usar_instrucoes_largas(bool usar);

// ---------------------------------------------------------------------------
// A lista numa ordem (app_tela_da_lista.cpp)

/// Os bytes de registros de cada janela e de cada trecho em que as linhas
/// dela são montadas (0 volta aos do programa, 16 MiB e 64 KiB): uma lista
/// pequena passa por muitas janelas e muitos trechos.
void usar_janela(uint64_t janela, uint64_t trecho);
