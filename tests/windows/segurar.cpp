// Ajudante dos testes sob o Wine: abre o arquivo dado sem deixar ninguém
// renomear por cima dele (sem FILE_SHARE_DELETE), cria "segurando" no
// diretório de cima, com o número de processo dele no Windows, para avisar
// que já o segura, e só o solta quando aparece ali um arquivo "soltar". É o
// antivírus ou o indexador que, no Windows, fazem a troca do arquivo de dados
// ser recusada por um instante; e é também um processo vivo de número
// conhecido.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  HANDLE arquivo = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (arquivo == INVALID_HANDLE_VALUE) return 1;
  // O número vai para um nome à parte e só então vira "segurando": quem
  // espera por ele nunca lê o arquivo pela metade.
  HANDLE aviso = CreateFileA("..\\segurando.novo", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
  char numero[16];
  DWORD tamanho = static_cast<DWORD>(wsprintfA(numero, "%lu", GetCurrentProcessId())), escritos;
  WriteFile(aviso, numero, tamanho, &escritos, nullptr);
  CloseHandle(aviso);
  MoveFileA("..\\segurando.novo", "..\\segurando");
  for (int vez = 0; vez < 2000 && GetFileAttributesA("..\\soltar") == INVALID_FILE_ATTRIBUTES; ++vez) Sleep(5);
  CloseHandle(arquivo);
  return 0;
}
