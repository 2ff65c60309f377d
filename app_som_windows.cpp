// COFRALI: a música de fundo no Windows, pelo tocador do sistema
// (PlaySoundW), que já toca sem prender quem o chama.
#include "app_som.h"

#include "utilidades_windows.h"

#include <windows.h>
#include <io.h>
#include <mmsystem.h>

void tocar_musica_de_fundo(const std::string& arquivo) {
  // Sem o arquivo não há o que tocar: nem se acorda o tocador do sistema.
  std::wstring caminho = para_utf16(arquivo);
  if (_waccess(caminho.c_str(), 0) != 0) return;
  PlaySoundW(caminho.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
}

// O processo que termina com o PlaySoundW ainda tocando às vezes perde a
// conversa com o sistema no meio (visto sob o Wine, com carga: "wine client
// error ... sendmsg" e o processo morto por SIGKILL, status 137). Parar o som
// antes espera a thread do tocador terminar.
void parar_musica_de_fundo() { PlaySoundW(nullptr, nullptr, 0); }
