// COFRALI: o que os arquivos da metade Windows do sistema dividem
// (app_sistema_windows.cpp, _troca.cpp, _sinais.cpp), e o resto do
// programa não chama.
#pragma once

#include "app_sistema.h"

#include <windows.h>

#include <string>

/// O errno que corresponde ao código do Windows (ERRNO_DO_SISTEMA + o código,
/// se nenhum corresponde).
int errno_do_windows(DWORD codigo);

/// O erro do Windows `codigo`, como valor.
Erro erro_do_windows(DWORD codigo);

/// Nada, se a chamada deu certo; senão, o erro que o Windows deixou.
Erro conferir(bool deu_certo);

/// A alça do Windows de um descritor do C.
HANDLE alca_de(int descritor);

/// O nome de uma conta ("DOMINIO\\ana"), para as mensagens.
std::string nomear_sid(PSID sid);

/// Põe o tratador do Ctrl+C e do fechar da janela (app_sistema_windows_sinais.cpp).
void instalar_tratador_de_interrupcao();
