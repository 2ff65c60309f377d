// COFRALI: a metade Windows do sistema: o Ctrl+C, o fechar da janela e as
// threads.
#include "app_sistema.h"
#include "app_sistema_metades.h"
#include "app_sistema_windows_comum.h"
#include "app_texto.h"

#include "utilidades_windows.h"

#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// ===========================================================================
// Sinais
//
// Ctrl+C, Ctrl+Break, fechar a janela do console, sair da sessão e desligar
// o computador esperam a gravação terminar; fora dela, encerram na hora. O
// tratador roda numa thread do sistema, daí a trava em volta do estado. Para os
// três últimos o sistema dá alguns segundos e encerra o processo quando o
// tratador volta: ele só volta depois da gravação.

// "Encerrar agora" e "esperar a gravação" são uma decisão só, tomada sob a
// mesma trava com que uma gravação começa: o tratador, numa thread do
// sistema, não pode decidir encerrar enquanto a principal começa a gravar
// (o encerramento a pegaria no meio, com um temporário pela metade). Quem
// decide encerrar marca isso, e nenhuma gravação começa depois.
static SRWLOCK decisao = SRWLOCK_INIT;
static bool gravando = false, interrompido = false, encerrando = false;

static bool ver_gravando() {
  AcquireSRWLockShared(&decisao);
  bool agora = gravando;
  ReleaseSRWLockShared(&decisao);
  return agora;
}

static PedidoDoConsole pedido_de(DWORD evento) {
  switch (evento) {
    case CTRL_C_EVENT: return PedidoDoConsole::ctrl_c;
    case CTRL_BREAK_EVENT: return PedidoDoConsole::ctrl_break;
    case CTRL_CLOSE_EVENT: return PedidoDoConsole::fechar_a_janela;
    case CTRL_LOGOFF_EVENT: return PedidoDoConsole::sair_da_sessao;
    case CTRL_SHUTDOWN_EVENT: return PedidoDoConsole::desligar;
    default: return PedidoDoConsole::outro;
  }
}

static BOOL WINAPI tratar_interrupcao(DWORD evento) {
  AcquireSRWLockExclusive(&decisao);
  RespostaAoPedido resposta = responder_ao_pedido(pedido_de(evento), gravando);
  if (resposta == RespostaAoPedido::encerrar_agora) encerrando = true;
  if (resposta == RespostaAoPedido::encerrar_depois || resposta == RespostaAoPedido::esperar_e_deixar_fechar)
    interrompido = true;
  ReleaseSRWLockExclusive(&decisao);
  switch (resposta) {
    case RespostaAoPedido::nao_e_comigo:
    case RespostaAoPedido::encerrar_agora: return FALSE;  // o tratador padrão encerra o processo
    case RespostaAoPedido::encerrar_depois: return TRUE;  // soltar_sinais encerra, com a gravação feita
    case RespostaAoPedido::esperar_e_deixar_fechar:
      while (ver_gravando()) Sleep(5);
      return TRUE;
  }
  return FALSE;
}

void instalar_tratador_de_interrupcao() { SetConsoleCtrlHandler(tratar_interrupcao, TRUE); }

void segurar_sinais() {
  AcquireSRWLockExclusive(&decisao);
  bool terminando = encerrando;
  if (!terminando) gravando = true;
  ReleaseSRWLockExclusive(&decisao);
  // O processo já está sendo encerrado: a gravação não começa, e a espera
  // acaba com ele.
  if (terminando) Sleep(INFINITE);
}

void soltar_sinais() {
  AcquireSRWLockExclusive(&decisao);
  gravando = false;
  bool sair = interrompido;
  ReleaseSRWLockExclusive(&decisao);
  if (sair) ExitProcess(STATUS_CONTROL_C_EXIT);
}

void iniciar_thread_sem_sinais(std::function<void()> funcao) { std::thread(std::move(funcao)).detach(); }

int contar_nucleos() {
  // A máscara do processo diz os núcleos que ele pode usar (start /affinity);
  // numa máquina de mais de 64, só os do grupo dele.
  DWORD_PTR do_processo = 0, do_sistema = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &do_processo, &do_sistema) && do_processo != 0)
    return std::popcount(static_cast<uint64_t>(do_processo));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

Erro criar_thread_sem_sinais(std::function<void()> funcao, std::thread* thread) {
  try {
    *thread = std::thread(std::move(funcao));
  } catch (const std::system_error& falha) {
    return Erro{falha.code().value(), {}};
  }
  return {};
}
