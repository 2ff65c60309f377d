// COFRALI: o arquivo de dados no disco.
//
// Duas operações. Ler: percorrer os registros do arquivo, para as telas.
// Gravar: uma mudança aplicada como transação, nesta ordem:
//   1. trava o diretório do arquivo (links seguidos): duas cópias do
//      programa nunca gravam ao mesmo tempo, e a segunda espera a primeira;
//   2. limpa os temporários que uma gravação morta deixou;
//   3. abre o arquivo como ele está agora, que só vale se for um arquivo
//      comum, e lê e valida cada registro enquanto aplica a mudança e escreve
//      o resultado num temporário que só o dono pode ler;
//   4. dá ao temporário o dono, o grupo e o modo do original e o leva ao
//      disco;
//   5. confere que o caminho ainda leva ao arquivo que foi lido, sem mudança
//      nenhuma, e troca um pelo outro com rename; o diretório vai ao disco.
// Se o arquivo mudou por fora entre 3 e 5, a transação recomeça do 1 com o
// conteúdo novo, algumas vezes. Do 3 ao 5, SIGINT, SIGTERM e SIGHUP esperam:
// a gravação termina ou é desfeita, e só então o sinal encerra o programa.
#include "app.h"

#include "utilidades.h"

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <cwctype>
#else
#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#endif

// ===========================================================================
// Erros do sistema em português

std::string descrever_errno(int numero) {
  switch (numero) {
    case ENOENT: return "arquivo ou diretório não encontrado";
    case EACCES:
    case EPERM: return "permissão negada";
    case EISDIR: return "é um diretório, não um arquivo";
    case ENOTDIR: return "uma parte do caminho não é um diretório";
    case ENXIO: return "não é um arquivo comum (é um socket ou um dispositivo sem ninguém do outro lado)";
    case ENOSPC: return "não há espaço livre no disco";
#ifdef EDQUOT
    case EDQUOT: return "a cota de disco acabou";
#endif
    case EFBIG: return "o arquivo passaria do tamanho máximo permitido";
    case EROFS: return "o sistema de arquivos é somente leitura";
    case EIO: return "erro de entrada e saída no disco";
    case ELOOP: return "links simbólicos demais";
    case ENAMETOOLONG: return "nome de arquivo longo demais";
    case ENOMEM: return "memória insuficiente";
    case EMFILE:
    case ENFILE: return "arquivos abertos demais";
    case EEXIST: return "o arquivo já existe";
    case EBUSY: return "o arquivo está em uso por outro programa";
    case EAGAIN: return "o recurso está ocupado; tente de novo";
    case EINVAL: return "operação inválida para este arquivo";
    case EXDEV: return "o arquivo está em outro sistema de arquivos";
    case EPIPE: return "o outro lado do pipe foi fechado";
    case EBADF: return "descritor de arquivo inválido";
    case EOVERFLOW: return "o arquivo é grande demais";
#ifdef ETXTBSY
    case ETXTBSY: return "o arquivo está em uso";
#endif
    default: break;
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
  if (const char* nome = strerrorname_np(numero)) return std::string("erro do sistema ") + nome;
#endif
  return "erro do sistema número " + std::to_string(numero);
}

static std::string contexto(std::string_view acao) { return std::string(acao) + " '" + ARQUIVO_DADOS + "': "; }

// Uma gravação que falhou nunca chega ao arquivo: a mensagem diz isso também.
static std::string falha_ao_gravar(std::string_view motivo) {
  return contexto("gravando") + std::string(motivo) + "; o arquivo ficou como estava";
}

// ===========================================================================
// O sistema: o que muda entre o Linux e o Windows
//
// Cada metade dá as mesmas funções: abrir só um arquivo comum, seguir links,
// travar um diretório entre cópias do programa, criar o temporário, copiar
// dono e modo, levar ao disco, identificar um arquivo, trocar um pelo outro
// e segurar os sinais durante a gravação.

namespace {
// O que distingue uma versão do arquivo de outra: o mesmo arquivo (disposi-
// tivo e número) com o mesmo tamanho e as mesmas datas.
struct Identidade {
  bool existe = false;
  uint64_t dispositivo = 0, numero = 0;
  int64_t tamanho = 0, modificado = 0, mudado = 0;
  // Não distinguem versões: são o que o arquivo novo herda do que foi lido.
  unsigned dono = 0, grupo = 0, modo = 0;
};

bool mesmo_arquivo(const Identidade& a, const Identidade& b) {
  return a.existe == b.existe && a.dispositivo == b.dispositivo && a.numero == b.numero;
}

bool mesma_versao(const Identidade& a, const Identidade& b) {
  return mesmo_arquivo(a, b) && a.tamanho == b.tamanho && a.modificado == b.modificado && a.mudado == b.mudado;
}
}  // namespace

// O diretório de um caminho, com a barra final ("" para o diretório atual).
static std::string diretorio_de(const std::string& caminho) {
  size_t barra = caminho.find_last_of("/\\");
  return barra == std::string::npos ? std::string() : caminho.substr(0, barra + 1);
}

// O diretório como se abre e se mostra: "." quando é o atual.
static std::string nomear_diretorio(const std::string& diretorio) { return diretorio.empty() ? "." : diretorio; }

// Como um tipo de arquivo que não se lê aparece nas mensagens.
static std::string recusar_tipo(bool diretorio, bool fifo, bool dispositivo) {
  if (diretorio) return descrever_errno(EISDIR);
  if (fifo) return "não é um arquivo comum, é um pipe nomeado (FIFO)";
  if (dispositivo) return "não é um arquivo comum, é um dispositivo";
  return "não é um arquivo comum";
}

#ifdef _WIN32

// ---------------------------------------------------------------------------
// Windows
//
// Quem lê abre o arquivo deixando outra cópia renomear por cima dele
// (FILE_SHARE_DELETE); quem troca tenta de novo por um instante se o sistema
// recusa porque alguém está com o arquivo aberto. A trava é um mutex com
// nome, que some com o processo. Não há links a seguir nem bits de modo.

namespace {
struct Trava {
  HANDLE mutex = nullptr;
};
}  // namespace

static int errno_do_windows(DWORD codigo) {
  switch (codigo) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
  }
}

static bool identificar_alca(HANDLE alca, Identidade* identidade) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(alca, &info)) return false;
  identidade->existe = true;
  identidade->dispositivo = info.dwVolumeSerialNumber;
  identidade->numero = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identidade->tamanho = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  identidade->modificado =
      static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime);
  return true;
}

static bool identificar_aberto(int descritor, Identidade* identidade) {
  if (identificar_alca(reinterpret_cast<HANDLE>(_get_osfhandle(descritor)), identidade)) return true;
  errno = EIO;
  return false;
}

static HANDLE abrir_compartilhado(const std::string& caminho, DWORD acesso, DWORD atributos) {
  return CreateFileW(para_utf16(caminho).c_str(), acesso, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, atributos, nullptr);
}

static bool identificar_caminho(const std::string& caminho, Identidade* identidade) {
  *identidade = {};
  HANDLE alca = abrir_compartilhado(caminho, 0, FILE_FLAG_BACKUP_SEMANTICS);
  if (alca == INVALID_HANDLE_VALUE) {
    errno = errno_do_windows(GetLastError());
    return errno == ENOENT;
  }
  bool identificado = identificar_alca(alca, identidade);
  CloseHandle(alca);
  if (!identificado) errno = EIO;
  return identificado;
}

// Devolve o descritor, ou -1 com errno; *erro explica um tipo que não serve.
static int abrir_arquivo_comum(const std::string& caminho, std::string* erro) {
  HANDLE alca = abrir_compartilhado(caminho, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
  if (alca == INVALID_HANDLE_VALUE) {
    errno = errno_do_windows(GetLastError());
    DWORD atributos = GetFileAttributesW(para_utf16(caminho).c_str());
    if (errno == EACCES && atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY))
      errno = EISDIR;
    *erro = descrever_errno(errno);
    return -1;
  }
  if (GetFileType(alca) != FILE_TYPE_DISK) {
    CloseHandle(alca);
    errno = EINVAL;
    *erro = recusar_tipo(false, false, true);
    return -1;
  }
  int descritor = _open_osfhandle(reinterpret_cast<intptr_t>(alca), _O_RDONLY | _O_BINARY);
  if (descritor < 0) {
    CloseHandle(alca);
    *erro = descrever_errno(errno);
  }
  return descritor;
}

static bool resolver_links(const std::string& caminho, std::string* destino) {
  *destino = caminho;
  return true;
}

static bool travar_diretorio(const std::string& diretorio, Trava* trava) {
  // O nome do mutex vem do caminho completo do diretório, em minúsculas.
  wchar_t completo[MAX_PATH * 4];
  std::wstring relativo = para_utf16(nomear_diretorio(diretorio));
  DWORD tamanho = GetFullPathNameW(relativo.c_str(), MAX_PATH * 4, completo, nullptr);
  if (tamanho == 0 || tamanho >= MAX_PATH * 4) {
    errno = ENAMETOOLONG;
    return false;
  }
  uint64_t resumo = 1469598103934665603ull;
  for (DWORD i = 0; i < tamanho; ++i) {
    wchar_t c = completo[i] == L'/' ? L'\\' : static_cast<wchar_t>(towlower(completo[i]));
    if (c == L'\\' && i + 1 == tamanho) break;
    resumo = (resumo ^ static_cast<uint64_t>(c)) * 1099511628211ull;
  }
  std::wstring nome = L"Local\\cofrali-" + std::to_wstring(resumo);
  trava->mutex = CreateMutexW(nullptr, FALSE, nome.c_str());
  if (trava->mutex == nullptr) {
    errno = errno_do_windows(GetLastError());
    return false;
  }
  DWORD espera = WaitForSingleObject(trava->mutex, INFINITE);
  return espera == WAIT_OBJECT_0 || espera == WAIT_ABANDONED;  // abandonado: o dono morreu
}

static void destravar(Trava* trava) {
  if (trava->mutex == nullptr) return;
  ReleaseMutex(trava->mutex);
  CloseHandle(trava->mutex);
  trava->mutex = nullptr;
}

static int criar_arquivo_exclusivo(const std::string& caminho) {
  return _wopen(para_utf16(caminho).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

static bool processo_vivo(unsigned long processo) {
  HANDLE alca = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processo));
  if (alca == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  bool vivo = WaitForSingleObject(alca, 0) == WAIT_TIMEOUT;
  CloseHandle(alca);
  return vivo;
}

static std::vector<std::string> listar_nomes(const std::string& diretorio) {
  std::vector<std::string> nomes;
  WIN32_FIND_DATAW achado;
  HANDLE busca = FindFirstFileW(para_utf16(diretorio + "cofrali-*.tmp").c_str(), &achado);
  if (busca == INVALID_HANDLE_VALUE) return nomes;
  do {
    std::wstring largo(achado.cFileName);
    nomes.push_back(std::string(largo.begin(), largo.end()));  // os que interessam são só ASCII
  } while (FindNextFileW(busca, &achado));
  FindClose(busca);
  return nomes;
}

static unsigned long processo_atual() { return GetCurrentProcessId(); }

static bool dar_dono_e_modo(int, const Identidade&) { return true; }

static bool levar_ao_disco(int descritor) {
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(descritor)))) return true;
  errno = EIO;
  return false;
}

// Troca o arquivo pelo temporário. Sem original, só aceita um lugar livre.
static bool trocar_arquivo(const std::string& novo, const std::string& destino, bool original_existe) {
  DWORD opcoes = MOVEFILE_WRITE_THROUGH | (original_existe ? MOVEFILE_REPLACE_EXISTING : 0);
  for (int tentativa = 0;; ++tentativa) {
    if (MoveFileExW(para_utf16(novo).c_str(), para_utf16(destino).c_str(), opcoes)) return true;
    DWORD codigo = GetLastError();
    bool em_uso = codigo == ERROR_ACCESS_DENIED || codigo == ERROR_SHARING_VIOLATION;
    if (!em_uso || tentativa == 40) {
      errno = errno_do_windows(codigo);
      return false;
    }
    Sleep(25);  // alguém lê o arquivo sem deixar renomear: em geral é um instante
  }
}

static void sincronizar_diretorio(const std::string&) {}

// Ctrl+C durante a gravação espera por ela; fora dela, encerra na hora.
static volatile LONG gravando = 0, interrompido = 0;

static BOOL WINAPI tratar_interrupcao(DWORD evento) {
  if (evento != CTRL_C_EVENT && evento != CTRL_BREAK_EVENT) return FALSE;
  if (!gravando) return FALSE;
  interrompido = 1;
  return TRUE;
}

static void segurar_sinais() {
  static bool instalado = SetConsoleCtrlHandler(tratar_interrupcao, TRUE);
  (void)instalado;
  gravando = 1;
}

static void soltar_sinais() {
  gravando = 0;
  if (interrompido) ExitProcess(STATUS_CONTROL_C_EXIT);
}

#else

// ---------------------------------------------------------------------------
// Linux e outros POSIX

namespace {
struct Trava {
  int descritor = -1;
};
}  // namespace

static void preencher_identidade(const struct stat& estado, Identidade* identidade) {
  identidade->existe = true;
  identidade->dispositivo = static_cast<uint64_t>(estado.st_dev);
  identidade->numero = static_cast<uint64_t>(estado.st_ino);
  identidade->tamanho = static_cast<int64_t>(estado.st_size);
  identidade->modificado = int64_t{estado.st_mtim.tv_sec} * 1000000000 + estado.st_mtim.tv_nsec;
  identidade->mudado = int64_t{estado.st_ctim.tv_sec} * 1000000000 + estado.st_ctim.tv_nsec;
  identidade->dono = estado.st_uid;
  identidade->grupo = estado.st_gid;
  identidade->modo = estado.st_mode & 07777;
}

static bool identificar_aberto(int descritor, Identidade* identidade) {
  struct stat estado;
  if (fstat(descritor, &estado) != 0) return false;
  preencher_identidade(estado, identidade);
  return true;
}

// Um caminho que não existe é identificado como tal, sem erro.
static bool identificar_caminho(const std::string& caminho, Identidade* identidade) {
  *identidade = {};
  struct stat estado;
  if (stat(caminho.c_str(), &estado) != 0) return errno == ENOENT;
  preencher_identidade(estado, identidade);
  return true;
}

// Abre sem bloquear, para que um FIFO sem escritor não prenda o programa, e
// só aceita um arquivo comum. Devolve o descritor, ou -1 com errno e, em
// *erro, a explicação.
static int abrir_arquivo_comum(const std::string& caminho, std::string* erro) {
  int descritor = open(caminho.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descritor < 0) {
    *erro = descrever_errno(errno);
    return -1;
  }
  struct stat estado;
  int numero = 0;
  if (fstat(descritor, &estado) != 0) {
    numero = errno;
    *erro = descrever_errno(numero);
  } else if (!S_ISREG(estado.st_mode)) {
    numero = S_ISDIR(estado.st_mode) ? EISDIR : EINVAL;
    *erro = recusar_tipo(S_ISDIR(estado.st_mode), S_ISFIFO(estado.st_mode),
                         S_ISCHR(estado.st_mode) || S_ISBLK(estado.st_mode));
  }
  if (numero == 0) return descritor;
  close(descritor);
  errno = numero;
  return -1;
}

// Segue os links simbólicos até o arquivo de verdade: a troca atômica
// substitui o alvo, e o link continua sendo link.
static bool resolver_links(std::string caminho, std::string* destino) {
  for (int saltos = 0; saltos < 40; ++saltos) {
    char alvo[4096];
    ssize_t tamanho = readlink(caminho.c_str(), alvo, sizeof alvo);
    if (tamanho < 0) {
      if (errno != EINVAL && errno != ENOENT) return false;
      *destino = caminho;
      return true;
    }
    if (static_cast<size_t>(tamanho) == sizeof alvo) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string relativo(alvo, static_cast<size_t>(tamanho));
    caminho = relativo[0] == '/' ? relativo : diretorio_de(caminho) + relativo;
  }
  errno = ELOOP;
  return false;
}

// A trava é flock no próprio diretório: não cria arquivo nenhum, e o sistema
// a solta sozinho se o processo morrer.
static bool travar_diretorio(const std::string& diretorio, Trava* trava) {
  trava->descritor = open(nomear_diretorio(diretorio).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (trava->descritor < 0) return false;
  while (flock(trava->descritor, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int numero = errno;
    close(trava->descritor);
    trava->descritor = -1;
    errno = numero;
    return false;
  }
  return true;
}

static void destravar(Trava* trava) {
  if (trava->descritor < 0) return;
  close(trava->descritor);  // fechar solta o flock
  trava->descritor = -1;
}

static int criar_arquivo_exclusivo(const std::string& caminho) {
  return open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

static bool processo_vivo(unsigned long processo) {
  return kill(static_cast<pid_t>(processo), 0) == 0 || errno != ESRCH;
}

static std::vector<std::string> listar_nomes(const std::string& diretorio) {
  std::vector<std::string> nomes;
  DIR* pasta = opendir(nomear_diretorio(diretorio).c_str());
  if (pasta == nullptr) return nomes;
  while (const dirent* entrada = readdir(pasta)) nomes.emplace_back(entrada->d_name);
  closedir(pasta);
  return nomes;
}

static unsigned long processo_atual() { return static_cast<unsigned long>(getpid()); }

// O temporário nasce só do dono (0600) e recebe aqui o dono, o grupo e o
// modo do original; sem original, o modo que o umask daria a um arquivo
// novo. Quem não pode mudar o dono (só root pode) grava mesmo assim: o
// arquivo passa a ser de quem gravou.
static bool dar_dono_e_modo(int descritor, const Identidade& original) {
  mode_t modo;
  if (original.existe) {
    if (fchown(descritor, original.dono, original.grupo) != 0) (void)!fchown(descritor, static_cast<uid_t>(-1), original.grupo);
    modo = original.modo;
  } else {
    mode_t mascara = umask(022);
    umask(mascara);
    modo = 0666 & ~mascara;
  }
  return fchmod(descritor, modo) == 0;
}

static bool levar_ao_disco(int descritor) { return fsync(descritor) == 0; }

// Troca o arquivo pelo temporário. Sem original, só aceita um lugar livre:
// um arquivo que outro programa criou nesse meio-tempo não é sobrescrito.
static bool trocar_arquivo(const std::string& novo, const std::string& destino, bool original_existe) {
  if (original_existe) return rename(novo.c_str(), destino.c_str()) == 0;
  if (renameat2(AT_FDCWD, novo.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // Sistema de arquivos sem RENAME_NOREPLACE: link também recusa um nome ocupado.
  if (link(novo.c_str(), destino.c_str()) != 0) return false;
  unlink(novo.c_str());
  return true;
}

// Garante em disco a entrada do diretório que o rename acabou de trocar.
static void sincronizar_diretorio(const std::string& destino) {
  std::string diretorio = diretorio_de(destino);
  int descritor = open(nomear_diretorio(diretorio).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descritor < 0) return;
  fsync(descritor);
  close(descritor);
}

// Os sinais que pedem para o programa terminar ficam pendentes durante a
// gravação e chegam quando ela acaba, com a ação de sempre (128 + n).
static sigset_t sinais_de_termino() {
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGINT);
  sigaddset(&sinais, SIGTERM);
  sigaddset(&sinais, SIGHUP);
  return sinais;
}

static void segurar_sinais() {
  sigset_t sinais = sinais_de_termino();
  sigprocmask(SIG_BLOCK, &sinais, nullptr);
}

static void soltar_sinais() {
  sigset_t sinais = sinais_de_termino();
  sigprocmask(SIG_UNBLOCK, &sinais, nullptr);
}

#endif

// ===========================================================================
// Leitura
//
// Primeiro o leitor rápido, aos pedaços, numa janela fixa; se ele desiste, o
// geral lê o mesmo arquivo aberto inteiro e não entrega outra vez os
// registros que já foram entregues.

static ptrdiff_t ler_pedaco(int descritor, char* destino, size_t espaco) {
  for (;;) {
    ssize_t lidos = read(descritor, destino, static_cast<unsigned>(std::min<size_t>(espaco, 1u << 30)));
    if (lidos >= 0 || errno != EINTR) return lidos;
  }
}

// O buffer em que o leitor geral recebe o arquivo inteiro, com a folga que o
// analisador de JSON exige. Ele é o mesmo em todas as leituras: cada tela lê
// o arquivo de novo, e pedir dezenas de megabytes ao sistema a cada vez
// custaria mais que a leitura. Onde houver, em páginas grandes: em páginas de
// 4 KiB um arquivo grande custaria milhares de faltas de página.
static char* obter_buffer_de_leitura(size_t tamanho) {
  static char* buffer = nullptr;
  static size_t capacidade = 0;
  if (tamanho <= capacidade) return buffer;
#ifdef _WIN32
  static std::vector<char> memoria;
  try {
    memoria.resize(tamanho);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  buffer = memoria.data();
#else
  constexpr size_t PAGINA_GRANDE = size_t{2} << 20;
  size_t nova = (tamanho + PAGINA_GRANDE - 1) / PAGINA_GRANDE * PAGINA_GRANDE;
  if (buffer != nullptr) munmap(buffer, capacidade);
  buffer = nullptr;
  capacidade = 0;
  void* memoria = mmap(nullptr, nova, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memoria == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(memoria, nova, MADV_HUGEPAGE);
#endif
  buffer = static_cast<char*>(memoria);
  tamanho = nova;
#endif
  capacidade = tamanho;
  return buffer;
}

// Lê o arquivo inteiro, do começo, e o entrega ao leitor geral.
static bool ler_com_o_leitor_geral(int descritor, const VisitarGravado& visitar, std::string* erro) {
  struct stat estado;
  if (lseek(descritor, 0, SEEK_SET) != 0 || fstat(descritor, &estado) != 0) {
    *erro = descrever_errno(errno);
    return false;
  }
  size_t tamanho = static_cast<size_t>(estado.st_size);
  char* buffer = obter_buffer_de_leitura(tamanho + simdjson::SIMDJSON_PADDING);
  if (buffer == nullptr) {
    *erro = descrever_errno(ENOMEM);
    return false;
  }
  size_t lidos = 0;
  while (lidos < tamanho) {
    ptrdiff_t n = ler_pedaco(descritor, buffer + lidos, tamanho - lidos);
    if (n < 0) {
      *erro = descrever_errno(errno);
      return false;
    }
    if (n == 0) break;  // o arquivo encolheu enquanto era lido
    lidos += static_cast<size_t>(n);
  }
  return decodificar_com_folga(buffer, lidos, tamanho + simdjson::SIMDJSON_PADDING, visitar, erro);
}

// Entrega cada investimento do arquivo aberto, do começo.
static bool ler_e_entregar(int descritor, const VisitarGravado& visitar, std::string* erro) {
  if (lseek(descritor, 0, SEEK_SET) != 0) {
    *erro = descrever_errno(errno);
    return false;
  }
  size_t entregues;
  auto ler = [descritor](char* destino, size_t espaco) { return ler_pedaco(descritor, destino, espaco); };
  switch (percorrer_forma_canonica(ler, visitar, &entregues)) {
    case LeituraCanonica::aceita: return true;
    case LeituraCanonica::falha: *erro = descrever_errno(errno); return false;
    case LeituraCanonica::desvio: break;
  }
  auto entregar_o_resto = [&](const Investimento& investimento, std::string_view como_gravado) {
    if (entregues > 0) --entregues;
    else visitar(investimento, como_gravado);
  };
  return ler_com_o_leitor_geral(descritor, entregar_o_resto, erro);
}

// Abre o arquivo de dados para ler. Devolve -1 com *erro explicado, ou -1 com
// *erro vazio quando ele não existe (a lista vazia).
static int abrir_arquivo_de_dados(std::string* erro) {
  int descritor = abrir_arquivo_comum(ARQUIVO_DADOS, erro);
  if (descritor < 0 && errno == ENOENT) erro->clear();
  return descritor;
}

static bool percorrer(const std::vector<const VisitarInvestimento*>& voltas, std::string* erro) {
  int descritor = abrir_arquivo_de_dados(erro);
  if (descritor < 0 && erro->empty()) return true;  // ainda não há investimentos
  bool lido = descritor >= 0;
  for (const VisitarInvestimento* visitar : voltas) {
    if (!lido) break;
    lido = ler_e_entregar(descritor, [visitar](const Investimento& investimento, std::string_view) {
      (*visitar)(investimento);
    }, erro);
  }
  if (descritor >= 0) close(descritor);
  if (!lido) *erro = contexto("lendo") + *erro;
  return lido;
}

bool percorrer_investimentos(const VisitarInvestimento& visitar, std::string* erro) {
  return percorrer({&visitar}, erro);
}

bool percorrer_investimentos_duas_vezes(const VisitarInvestimento& primeira, const VisitarInvestimento& segunda,
                                        std::string* erro) {
  return percorrer({&primeira, &segunda}, erro);
}

bool ler_investimentos_existentes(std::vector<Investimento>* investimentos, std::string* erro) {
  investimentos->clear();
  return percorrer_investimentos([&](const Investimento& investimento) { investimentos->push_back(investimento); },
                                 erro);
}

// ===========================================================================
// Gravação

namespace {
// O temporário em que a lista nova é escrita aos pedaços, à medida que é
// produzida: um arquivo grande não precisa existir inteiro em memória.
struct Temporario {
  std::string caminho;
  int descritor = -1;
  std::string pedaco;  // o que ainda não foi ao disco
  int falha = 0;       // o errno da primeira falha de escrita, ou 0
};

// Uma tentativa de transação termina de um destes jeitos.
enum class Tentativa { gravada, sem_mudanca, erro, mudou_por_fora };

// Quem escreve o conteúdo novo no temporário, a partir do arquivo aberto (-1
// se ele não existe). Devolve gravada, sem_mudanca ou erro.
using Produzir = std::function<Tentativa(int original, Temporario* temporario, std::string* erro)>;
}  // namespace

constexpr int TENTATIVAS = 5;

static bool escrever_tudo(int descritor, std::string_view conteudo) {
  while (!conteudo.empty()) {
    ssize_t n = write(descritor, conteudo.data(), static_cast<unsigned>(std::min<size_t>(conteudo.size(), 1u << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    conteudo.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Leva ao temporário o que se acumulou, quando já é bastante.
static void aliviar(Temporario* temporario, size_t limite = 1 << 20) {
  if (temporario->pedaco.size() < limite) return;
  if (temporario->falha == 0 && !escrever_tudo(temporario->descritor, temporario->pedaco)) temporario->falha = errno;
  temporario->pedaco.clear();
}

// Os temporários se chamam cofrali-<processo>.tmp, no diretório do arquivo:
// o nome é curto para caber ao lado de um alvo de nome longo, e diz de quem é.
static std::string nome_do_temporario(unsigned long processo) {
  return "cofrali-" + std::to_string(processo) + ".tmp";
}

// Apaga o que uma gravação morta deixou: só com a trava na mão (nenhuma outra
// cópia está gravando aqui) e só o temporário de um processo que não existe
// mais, ou com o número deste, que só pode ser de um morto que o usou antes.
static void limpar_temporarios_abandonados(const std::string& diretorio) {
  for (const std::string& nome : listar_nomes(diretorio)) {
    if (!nome.starts_with("cofrali-") || !nome.ends_with(".tmp") || nome.size() > 22) continue;
    std::string numero = nome.substr(8, nome.size() - 12);
    if (numero.empty() || numero.find_first_not_of("0123456789") != std::string::npos) continue;
    unsigned long processo = std::stoul(numero);
    if (nome != nome_do_temporario(processo)) continue;  // zeros à esquerda: não é um nome nosso
    if (processo == processo_atual() || !processo_vivo(processo)) unlink((diretorio + nome).c_str());
  }
}

static bool criar_temporario(const std::string& diretorio, Temporario* temporario, std::string* erro) {
  temporario->caminho = diretorio + nome_do_temporario(processo_atual());
  temporario->descritor = criar_arquivo_exclusivo(temporario->caminho);
  if (temporario->descritor >= 0) return true;
  *erro = "não foi possível criar o arquivo temporário no diretório '" + nomear_diretorio(diretorio) +
          "': " + descrever_errno(errno);
  return false;
}

static void descartar_temporario(Temporario* temporario) {
  if (temporario->descritor >= 0) close(temporario->descritor);
  temporario->descritor = -1;
  unlink(temporario->caminho.c_str());
}

// Termina o temporário: o resto do texto, dono e modo, disco. Devolve false
// com errno preenchido se falhar.
static bool terminar_temporario(Temporario* temporario, const Identidade& original) {
  aliviar(temporario, 0);
  int falha = temporario->falha;
  if (falha == 0 && !dar_dono_e_modo(temporario->descritor, original)) falha = errno;
  if (falha == 0 && !levar_ao_disco(temporario->descritor)) falha = errno;
  if (close(temporario->descritor) != 0 && falha == 0) falha = errno;
  temporario->descritor = -1;
  errno = falha;
  return falha == 0;
}

// Confere, com o temporário pronto, que o caminho ainda leva ao arquivo que
// foi lido e que ele não mudou.
static bool ainda_e_o_que_foi_lido(int original, const Identidade& lida, const std::string& destino) {
  std::string agora;
  Identidade no_caminho, aberta;
  if (!resolver_links(ARQUIVO_DADOS, &agora) || agora != destino) return false;
  if (!identificar_caminho(destino, &no_caminho)) return false;
  if (original < 0) return !no_caminho.existe;
  return identificar_aberto(original, &aberta) && mesma_versao(aberta, lida) && mesma_versao(no_caminho, lida);
}

// Do temporário ao arquivo trocado, com a trava na mão e o original aberto.
// Em *fechar_original, se o original ainda está aberto para quem chamou.
static Tentativa escrever_e_trocar(const Produzir& produzir, int original, const Identidade& lida,
                                   const std::string& destino, Temporario* temporario, bool* fechar_original,
                                   std::string* erro) {
  Tentativa produzido = produzir(original, temporario, erro);
  if (produzido != Tentativa::gravada) return produzido;
  if (!terminar_temporario(temporario, lida)) {
    *erro = falha_ao_gravar(descrever_errno(errno));
    return Tentativa::erro;
  }
  if (!ainda_e_o_que_foi_lido(original, lida, destino)) return Tentativa::mudou_por_fora;
  // O Windows não deixa renomear por cima de um arquivo que o próprio
  // processo tem aberto; conferido o original, ele não serve para mais nada.
  if (original >= 0) close(original);
  *fechar_original = false;
  if (!trocar_arquivo(temporario->caminho, destino, lida.existe)) {
    if (errno == EEXIST) return Tentativa::mudou_por_fora;
    *erro = falha_ao_gravar(descrever_errno(errno));
    return Tentativa::erro;
  }
  sincronizar_diretorio(destino);
  return Tentativa::gravada;
}

// Com a trava do diretório na mão: abre o arquivo, produz o temporário e
// troca, com os sinais de término segurados enquanto houver temporário.
static Tentativa tentar_com_trava(const Produzir& produzir, const std::string& destino, std::string* erro) {
  std::string diretorio = diretorio_de(destino);
  limpar_temporarios_abandonados(diretorio);
  int original = abrir_arquivo_de_dados(erro);
  if (original < 0 && !erro->empty()) {
    *erro = contexto("lendo") + *erro;
    return Tentativa::erro;
  }
  // O arquivo aberto tem de ser o do caminho resolvido: senão um link mudou
  // entre um e outro.
  Identidade lida, no_caminho;
  if ((original >= 0 && !identificar_aberto(original, &lida)) || !identificar_caminho(destino, &no_caminho)) {
    *erro = contexto("lendo") + descrever_errno(errno);
    if (original >= 0) close(original);
    return Tentativa::erro;
  }
  if (!mesmo_arquivo(lida, no_caminho)) {
    if (original >= 0) close(original);
    return Tentativa::mudou_por_fora;
  }

  Temporario temporario;
  Tentativa resultado;
  bool fechar_original = original >= 0;
  segurar_sinais();
  if (!criar_temporario(diretorio, &temporario, erro)) {
    *erro = falha_ao_gravar(*erro);
    resultado = Tentativa::erro;
  } else {
    try {
      resultado = escrever_e_trocar(produzir, original, lida, destino, &temporario, &fechar_original, erro);
    } catch (const std::bad_alloc&) {
      *erro = falha_ao_gravar(descrever_errno(ENOMEM));
      resultado = Tentativa::erro;
    }
    if (resultado != Tentativa::gravada) descartar_temporario(&temporario);
  }
  soltar_sinais();
  if (fechar_original) close(original);
  return resultado;
}

// A transação inteira, com as novas tentativas quando o arquivo muda por fora.
static Gravacao gravar_com_transacao(const Produzir& produzir, std::string* erro) {
  for (int tentativa = 0; tentativa < TENTATIVAS; ++tentativa) {
    std::string destino, depois;
    Trava trava;
    if (!resolver_links(ARQUIVO_DADOS, &destino)) {
      *erro = falha_ao_gravar(descrever_errno(errno));
      return Gravacao::erro;
    }
    if (!travar_diretorio(diretorio_de(destino), &trava)) {
      *erro = falha_ao_gravar("não foi possível travar o diretório '" + nomear_diretorio(diretorio_de(destino)) +
                              "' contra outra cópia do programa: " + descrever_errno(errno));
      return Gravacao::erro;
    }
    // Enquanto esperava a trava, o link pode ter passado a outro diretório.
    Tentativa resultado = Tentativa::mudou_por_fora;
    if (resolver_links(ARQUIVO_DADOS, &depois) && diretorio_de(depois) == diretorio_de(destino))
      resultado = tentar_com_trava(produzir, depois, erro);
    destravar(&trava);
    switch (resultado) {
      case Tentativa::gravada: return Gravacao::gravada;
      case Tentativa::sem_mudanca: return Gravacao::sem_mudanca;
      case Tentativa::erro: return Gravacao::erro;
      case Tentativa::mudou_por_fora: break;
    }
  }
  *erro = contexto("gravando") + "o arquivo mudou por fora " + std::to_string(TENTATIVAS) +
          " vezes seguidas enquanto era gravado; nada foi alterado";
  return Gravacao::erro;
}

// Aplica a mudança a cada registro lido do original e escreve o resultado.
static Tentativa aplicar(const Mudanca& mudanca, int original, Temporario* temporario, std::string* erro) {
  if (mudanca.recomecar) mudanca.recomecar();
  bool mudou = false, falhou = false;
  std::optional<int64_t> id_do_ultimo;
  Investimento alterado;
  temporario->pedaco.assign(1, '[');  // com um literal, o g++ 12 acusa um -Wrestrict falso
  auto visitar = [&](const Investimento& investimento, std::string_view como_gravado) {
    if (falhou) return;
    Efeito efeito = mudanca.mudar ? mudanca.mudar(investimento, &alterado, erro) : Efeito::manter;
    if (efeito == Efeito::falhar) {
      falhou = true;
      return;
    }
    if (efeito == Efeito::tirar) {
      mudou = true;
      return;
    }
    const Investimento& fica = efeito == Efeito::alterar ? alterado : investimento;
    if (efeito == Efeito::manter && !como_gravado.empty()) {
      if (id_do_ultimo) temporario->pedaco.append(", ");
      temporario->pedaco.append(como_gravado);
    } else {
      acrescentar_investimento_json(&temporario->pedaco, fica, !id_do_ultimo);
    }
    mudou = mudou || efeito == Efeito::alterar;
    id_do_ultimo = fica.id;
    aliviar(temporario);
  };
  if (original >= 0 && !ler_e_entregar(original, visitar, erro)) {
    *erro = contexto("lendo") + *erro;
    return Tentativa::erro;
  }
  if (falhou) return Tentativa::erro;
  if (mudanca.acrescentar) {
    Investimento novo;
    if (!mudanca.acrescentar(id_do_ultimo, &novo, erro)) return Tentativa::erro;
    acrescentar_investimento_json(&temporario->pedaco, novo, !id_do_ultimo);
    mudou = true;
  }
  temporario->pedaco.push_back(']');
  return mudou ? Tentativa::gravada : Tentativa::sem_mudanca;
}

Gravacao gravar_mudanca(const Mudanca& mudanca, std::string* erro) {
  return gravar_com_transacao(
      [&](int original, Temporario* temporario, std::string* erro_da_vez) {
        return aplicar(mudanca, original, temporario, erro_da_vez);
      },
      erro);
}

bool salvar_alteracoes(const std::vector<Investimento>& investimentos, std::string* erro) {
  auto escrever_lista = [&](int, Temporario* temporario, std::string*) {
    temporario->pedaco.assign(1, '[');
    for (size_t i = 0; i < investimentos.size(); ++i) {
      acrescentar_investimento_json(&temporario->pedaco, investimentos[i], i == 0);
      aliviar(temporario);
    }
    temporario->pedaco.push_back(']');
    return Tentativa::gravada;
  };
  return gravar_com_transacao(escrever_lista, erro) == Gravacao::gravada;
}

bool criar_investimentos_inciais(std::string* erro) {
  const std::vector<Investimento> exemplos = {
      {1, "celular", 1500, {}}, {2, "geladeira", 1300, {}},      {3, "notebook", 3500, {}},
      {4, "IPhone", 7000, {}},  {5, "Placa de Video", 1200, {}}, {6, "PS5", 4999, {}},
  };
  return salvar_alteracoes(exemplos, erro);
}
