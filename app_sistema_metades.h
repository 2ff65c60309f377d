// COFRALI: o que as duas metades da camada do sistema (app_sistema_posix.cpp
// e app_sistema_windows.cpp) compartilham, e o resto do programa não chama.
#pragma once

#include "app_sistema.h"

#include <cstdint>
#include <string>

/// A explicação de preparar_processo para o descritor padrão `descritor`,
/// fechado, que `nulo` (o /dev/null do sistema) não pôde ocupar.
std::string explicar_padrao_fechado(int descritor, const std::string& nulo, int numero);

/// A cópia de copiar_conteudo pelo programa, com as chamadas da própria
/// metade (não as da tabela): lida da origem, do começo, e escrita no destino,
/// aos pedaços de 1 MiB. A do Windows, e a do POSIX onde o sistema não copia
/// sozinho.
Erro copiar_lendo_e_escrevendo(int origem, int destino, int64_t* copiados);

/// Como um arquivo que não é comum aparece nas mensagens.
std::string recusar_tipo(bool diretorio, bool fifo, bool dispositivo);

/// Os pedidos de término (Ctrl+C, fechar o terminal, Ctrl+Z...) esperam
/// pendentes entre segurar_sinais e soltar_sinais, e chegam depois com a
/// ação de sempre: a gravação termina ou é desfeita antes.
void segurar_sinais();
void soltar_sinais();

/// Um pedido de término que o console do Windows entrega ao tratador.
enum class PedidoDoConsole { ctrl_c, ctrl_break, fechar_a_janela, sair_da_sessao, desligar, outro };

/// O que o tratador faz com um pedido.
enum class RespostaAoPedido {
  nao_e_comigo,            // outro tratador (ou o padrão) decide
  encerrar_agora,          // fora de uma gravação: o tratador padrão encerra
  encerrar_depois,         // Ctrl+C no meio de uma gravação: ela termina, e então o processo
  esperar_e_deixar_fechar  // janela, sessão ou computador fechando no meio de uma gravação
};

/// A decisão do tratador, tomada sob a mesma trava com que uma gravação
/// começa. Fechar a janela, sair da sessão e desligar encerram o processo
/// assim que o tratador volta: no meio de uma gravação ele só volta depois
/// dela.
RespostaAoPedido responder_ao_pedido(PedidoDoConsole pedido, bool gravando);

/// Um código de erro do sistema sem par entre os do C vai em errno somado a
/// esta base (longe de qualquer errno de verdade), e descrever_errno o mostra
/// com o número e a descrição do próprio sistema, em vez de um erro genérico.
constexpr int ERRNO_DO_SISTEMA = 1 << 20;

/// Como o próprio sistema descreve o código de erro `codigo`, na língua dele;
/// "" se ele não descreve.
std::string descrever_codigo_do_sistema(unsigned long codigo);
