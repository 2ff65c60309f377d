// COFRALI: a metade Windows do sistema.
//
// Quem lê abre o arquivo deixando outra cópia renomear por cima dele
// (FILE_SHARE_DELETE); quem troca tenta de novo por um instante se o sistema
// recusa porque alguém está com o arquivo aberto, conferindo antes de cada
// tentativa que ele ainda é o que foi lido. A trava é um mutex com nome, que
// some com o processo; o nome vem da identidade do diretório (volume e
// número), não da grafia do caminho, para que uma unidade mapeada, um caminho
// UNC e um SUBST do mesmo diretório travem a mesma coisa. Sem openat, as
// operações no diretório usam o caminho dele, conferido pela identidade.
#include "app_sistema.h"
#include "app_sistema_metades.h"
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
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    default: return ERRNO_DO_SISTEMA + static_cast<int>(codigo & 0xffff);
  }
}

std::string descrever_codigo_do_sistema(unsigned long codigo) {
  wchar_t* texto = nullptr;
  DWORD tamanho = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
  if (tamanho == 0 || texto == nullptr) return "";
  std::wstring descricao(texto, tamanho);
  LocalFree(texto);
  while (!descricao.empty() && (descricao.back() == L'\r' || descricao.back() == L'\n' || descricao.back() == L' ' ||
                                descricao.back() == L'.'))
    descricao.pop_back();
  return para_utf8(descricao);
}

// O erro do Windows `codigo`, como valor.
static Erro erro_do_windows(DWORD codigo) { return Erro{errno_do_windows(codigo), {}}; }

// Nada, se a chamada deu certo; senão, o erro que o Windows deixou.
static Erro conferir(bool deu_certo) { return deu_certo ? Erro{} : erro_do_windows(GetLastError()); }

// O erro de uma função da biblioteca do C (_open, _read...), que o põe em errno.
static Erro erro_do_errno() { return Erro{errno, {}}; }

static void instalar_tratador_de_interrupcao();

bool preparar_processo(std::string* erro) {
  // O tratador de Ctrl+C desde o começo: instalado só na primeira gravação,
  // um Ctrl+C naquele instante seria decidido pelo tratador padrão, que não
  // sabe da gravação.
  instalar_tratador_de_interrupcao();
  for (int descritor = 0; descritor <= 2; ++descritor) {
    if (_get_osfhandle(descritor) >= 0) continue;
    int nulo = _open("NUL", descritor == 0 ? _O_RDONLY : _O_WRONLY);
    int numero = errno;
    if (nulo >= 0 && nulo != descritor) {
      if (_dup2(nulo, descritor) != 0) numero = errno;
      _close(nulo);
    }
    if (_get_osfhandle(descritor) >= 0) continue;
    *erro = explicar_padrao_fechado(descritor, "NUL", numero);
    return false;
  }
  return true;
}

// ===========================================================================
// Arquivos

static HANDLE alca_de(int descritor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descritor)); }

static int64_t juntar(DWORD alto, DWORD baixo) { return static_cast<int64_t>((uint64_t{alto} << 32) | baixo); }

// Além do tamanho e da última escrita, a data da última mudança e o número
// de 128 bits do arquivo (onde o sistema de arquivos os tem): uma troca do
// mesmo tamanho dentro do mesmo tique do relógio, ou com a data posta para
// trás, ainda muda a identidade.
static Erro identificar_alca(HANDLE alca, Identidade* identidade) {
  *identidade = {};
  // Um console, o NUL ou um pipe não têm as informações de um arquivo em
  // disco: só o tipo.
  DWORD tipo = GetFileType(alca);
  if (tipo == FILE_TYPE_CHAR || tipo == FILE_TYPE_PIPE) {
    identidade->existe = true;
    identidade->tipo = tipo == FILE_TYPE_PIPE ? Tipo::fifo : Tipo::dispositivo;
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(alca, &info)) return erro_do_windows(GetLastError());
  identidade->existe = true;
  identidade->tipo = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Tipo::diretorio : Tipo::comum;
  identidade->dispositivo = info.dwVolumeSerialNumber;
  identidade->numero = static_cast<uint64_t>(juntar(info.nFileIndexHigh, info.nFileIndexLow));
  identidade->tamanho = juntar(info.nFileSizeHigh, info.nFileSizeLow);
  identidade->modificado = juntar(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
  identidade->criado = juntar(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime);
  identidade->ligacoes = info.nNumberOfLinks;
  FILE_BASIC_INFO basico;
  if (GetFileInformationByHandleEx(alca, FileBasicInfo, &basico, sizeof basico))
    identidade->mudado = basico.ChangeTime.QuadPart;
  FILE_ID_INFO numero;
  if (GetFileInformationByHandleEx(alca, FileIdInfo, &numero, sizeof numero)) {
    identidade->dispositivo = numero.VolumeSerialNumber;
    std::memcpy(&identidade->numero, numero.FileId.Identifier, 8);
    std::memcpy(&identidade->numero_alto, numero.FileId.Identifier + 8, 8);
  }
  return {};
}

Erro identificar_aberto(int descritor, Identidade* identidade) { return identificar_alca(alca_de(descritor), identidade); }

static HANDLE abrir_compartilhado(const std::string& caminho, DWORD acesso, DWORD atributos) {
  return CreateFileW(para_utf16(caminho).c_str(), acesso, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, atributos, nullptr);
}

static Erro identificar(const std::string& caminho, DWORD atributos, Identidade* identidade) {
  *identidade = {};
  HANDLE alca = abrir_compartilhado(caminho, 0, FILE_FLAG_BACKUP_SEMANTICS | atributos);
  if (alca == INVALID_HANDLE_VALUE) {
    Erro erro = erro_do_windows(GetLastError());
    return erro.numero == ENOENT ? Erro{} : erro;
  }
  Erro erro = identificar_alca(alca, identidade);
  CloseHandle(alca);
  return erro;
}

// FILETIME: décimos de microssegundo desde 1601.
int64_t segundos_da_modificacao(const Identidade& identidade) {
  return (identidade.modificado - 116444736000000000) / 10000000;
}

Erro identificar_caminho(const std::string& caminho, Identidade* identidade) {
  return identificar(caminho, 0, identidade);
}

// Um descritor do C para a alça, em *aberto; a alça é fechada se não dá.
static Erro dar_descritor(HANDLE alca, int modo, Descritor* aberto) {
  int descritor = _open_osfhandle(reinterpret_cast<intptr_t>(alca), modo | _O_BINARY);
  if (descritor < 0) {
    Erro erro = erro_do_errno();
    CloseHandle(alca);
    return erro;
  }
  *aberto = Descritor(descritor);
  return {};
}

// Abre para ler, só um arquivo em disco, em *aberto; com `sem_seguir`, um
// link não é seguido e é recusado.
static Erro abrir_para_ler(const std::string& caminho, bool sem_seguir, Descritor* aberto) {
  HANDLE alca = abrir_compartilhado(caminho, GENERIC_READ,
                                    FILE_ATTRIBUTE_NORMAL | (sem_seguir ? FILE_FLAG_OPEN_REPARSE_POINT : 0));
  if (alca == INVALID_HANDLE_VALUE) {
    Erro erro = erro_do_windows(GetLastError());
    DWORD atributos = GetFileAttributesW(para_utf16(caminho).c_str());
    if (erro.numero == EACCES && atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY))
      erro.numero = EISDIR;
    return erro;
  }
  FILE_ATTRIBUTE_TAG_INFO etiqueta;
  bool reanalise = sem_seguir &&
                   GetFileInformationByHandleEx(alca, FileAttributeTagInfo, &etiqueta, sizeof etiqueta) &&
                   (etiqueta.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  // Só os pontos de reanálise que dão nome a outro lugar (links simbólicos,
  // junções) são links. Os outros (um arquivo do OneDrive que está só na
  // nuvem, um arquivo deduplicado) são arquivos comuns que um filtro do
  // sistema entrega: abertos de novo, seguindo, e aceitos só se a alça nova
  // é do mesmo arquivo (senão, ele virou um link no meio).
  bool link = reanalise && IsReparseTagNameSurrogate(etiqueta.ReparseTag);
  if (reanalise && !link) {
    HANDLE seguida = abrir_compartilhado(caminho, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
    Identidade antes, depois;
    link = seguida == INVALID_HANDLE_VALUE || identificar_alca(alca, &antes) || identificar_alca(seguida, &depois) ||
           !mesmo_arquivo(antes, depois);
    CloseHandle(alca);
    alca = seguida;
    if (link && seguida != INVALID_HANDLE_VALUE) CloseHandle(seguida);
    if (link) return Erro{ELOOP, {}};
  }
  if (link || GetFileType(alca) != FILE_TYPE_DISK) {
    CloseHandle(alca);
    return link ? Erro{ELOOP, {}} : Erro{EINVAL, recusar_tipo(false, false, true)};
  }
  return dar_descritor(alca, _O_RDONLY, aberto);
}

Erro abrir_arquivo_comum(const std::string& caminho, Descritor* aberto) {
  return abrir_para_ler(caminho, false, aberto);
}

Erro ler_pedaco(int descritor, char* destino, size_t espaco, size_t* lidos) {
  int n = _read(descritor, destino, static_cast<unsigned>(std::min<size_t>(espaco, 1u << 30)));
  if (n < 0) return erro_do_errno();
  *lidos = static_cast<size_t>(n);
  return {};
}

Erro voltar_ao_comeco(int descritor) {
  return _lseeki64(descritor, 0, SEEK_SET) == 0 ? Erro{} : erro_do_errno();
}

// ReadFile com o deslocamento no OVERLAPPED: numa alça síncrona ele também
// move a posição dela, mas quem lê aos pedaços sempre volta ao começo antes.
Erro ler_no_deslocamento(int descritor, char* destino, size_t espaco, int64_t deslocamento, size_t* lidos) {
  OVERLAPPED onde{};
  onde.Offset = static_cast<DWORD>(static_cast<uint64_t>(deslocamento));
  onde.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(deslocamento) >> 32);
  DWORD n = 0;
  if (!ReadFile(alca_de(descritor), destino, static_cast<DWORD>(std::min<size_t>(espaco, 1u << 30)), &n, &onde)) {
    DWORD codigo = GetLastError();
    if (codigo != ERROR_HANDLE_EOF) return erro_do_windows(codigo);
    n = 0;
  }
  *lidos = n;
  return {};
}

void fechar(int descritor) { _close(descritor); }

Erro escrever_tudo(int descritor, std::string_view conteudo) {
  while (!conteudo.empty()) {
    int n = _write(descritor, conteudo.data(), static_cast<unsigned>(std::min<size_t>(conteudo.size(), 1u << 30)));
    if (n < 0) return erro_do_errno();
    conteudo.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

char* obter_buffer_de_leitura(size_t tamanho) {
  static std::vector<char> memoria;
  if (tamanho <= memoria.size()) return memoria.data();
  try {
    memoria.resize(tamanho);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return memoria.data();
}

// Um link simbólico do NTFS é seguido até o arquivo de verdade, como no
// Linux: trocar o link por um arquivo comum deixaria o alvo com a lista velha.
Erro resolver_links(const std::string& caminho, std::string* destino) {
  *destino = caminho;
  DWORD atributos = GetFileAttributesW(para_utf16(caminho).c_str());
  if (atributos == INVALID_FILE_ATTRIBUTES || !(atributos & FILE_ATTRIBUTE_REPARSE_POINT)) return {};
  HANDLE alca = abrir_compartilhado(caminho, 0, FILE_FLAG_BACKUP_SEMANTICS);
  if (alca == INVALID_HANDLE_VALUE) {
    // Um link para um alvo que ainda não existe: grava-se pelo caminho dado.
    DWORD codigo = GetLastError();
    return codigo == ERROR_FILE_NOT_FOUND ? Erro{} : erro_do_windows(codigo);
  }
  wchar_t final[32768];
  DWORD tamanho = GetFinalPathNameByHandleW(alca, final, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  DWORD codigo = GetLastError();
  CloseHandle(alca);
  if (tamanho == 0 || tamanho >= 32768) return erro_do_windows(codigo);
  *destino = para_utf8(std::wstring_view(final, tamanho));
  return {};
}

// ===========================================================================
// O diretório da gravação

static HANDLE alca_do_diretorio(const Diretorio& diretorio) { return reinterpret_cast<HANDLE>(diretorio.alca); }

Erro abrir_diretorio(const std::string& prefixo, Diretorio* diretorio) {
  diretorio->prefixo = prefixo;
  diretorio->caminho = prefixo.empty() ? "." : prefixo;
  HANDLE alca = abrir_compartilhado(diretorio->caminho, 0, FILE_FLAG_BACKUP_SEMANTICS);
  if (alca == INVALID_HANDLE_VALUE) return erro_do_windows(GetLastError());
  diretorio->alca = reinterpret_cast<intptr_t>(alca);
  return {};
}

void fechar_diretorio(Diretorio* diretorio) {
  if (diretorio->trava != 0) {
    HANDLE mutex = reinterpret_cast<HANDLE>(diretorio->trava);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    diretorio->trava = 0;
  }
  if (diretorio->alca != -1) CloseHandle(alca_do_diretorio(*diretorio));
  diretorio->alca = -1;
  if (diretorio->sinais_segurados) soltar_sinais();  // um Ctrl+C que chegou no meio vale agora
  diretorio->sinais_segurados = false;
}

Erro identificar_diretorio(const Diretorio& diretorio, Identidade* identidade) {
  return identificar_alca(alca_do_diretorio(diretorio), identidade);
}

Erro travar_diretorio(Diretorio* diretorio, const AvisarEspera& avisar) {
  Identidade identidade;
  if (Erro erro = identificar_diretorio(*diretorio, &identidade)) return erro;
  std::wstring nome = L"cofrali-" + std::to_wstring(identidade.dispositivo) + L"-" +
                      std::to_wstring(identidade.numero_alto) + L"-" + std::to_wstring(identidade.numero);
  // No espaço Global\, cópias em sessões diferentes (outra área de trabalho,
  // uma tarefa agendada) também se excluem; onde ele é negado, fica o da
  // sessão.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Global\\" + nome).c_str());
  if (mutex == nullptr && GetLastError() == ERROR_ACCESS_DENIED)
    mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + nome).c_str());
  if (mutex == nullptr) return erro_do_windows(GetLastError());
  diretorio->trava = reinterpret_cast<intptr_t>(mutex);
  DWORD espera = WaitForSingleObject(mutex, 1000);
  if (espera == WAIT_TIMEOUT) {
    avisar(0);
    espera = WaitForSingleObject(mutex, INFINITE);
  }
  if (espera == WAIT_OBJECT_0 || espera == WAIT_ABANDONED) {  // abandonado: o dono morreu
    segurar_sinais();
    diretorio->sinais_segurados = true;
    return {};
  }
  Erro erro = erro_do_windows(GetLastError());
  CloseHandle(mutex);
  diretorio->trava = 0;
  return erro;
}

Erro abrir_no_diretorio(const Diretorio& diretorio, const std::string& nome, Descritor* aberto) {
  return abrir_para_ler(diretorio.prefixo + nome, true, aberto);
}

Erro identificar_no_diretorio(const Diretorio& diretorio, const std::string& nome, Identidade* identidade) {
  return identificar(diretorio.prefixo + nome, FILE_FLAG_OPEN_REPARSE_POINT, identidade);
}

Erro pode_escrever(const Diretorio& diretorio, const std::string& nome) {
  std::wstring caminho = para_utf16(diretorio.prefixo + nome);
  DWORD atributos = GetFileAttributesW(caminho.c_str());
  if (atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_READONLY)) return Erro{EACCES, {}};
  // Abrir para escrever não muda nada, e é o próprio sistema que confere a ACL.
  HANDLE alca = CreateFileW(caminho.c_str(), FILE_WRITE_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (alca == INVALID_HANDLE_VALUE) {
    DWORD codigo = GetLastError();
    return codigo == ERROR_SHARING_VIOLATION ? Erro{} : erro_do_windows(codigo);
  }
  CloseHandle(alca);
  return {};
}

// O SID do usuário deste processo, em texto ("S-1-5-21-..."), ou vazio.
static std::wstring sid_do_usuario() {
  HANDLE ficha;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &ficha)) return L"";
  alignas(TOKEN_USER) char espaco[256];
  DWORD tamanho = 0;
  std::wstring texto;
  LPWSTR sid = nullptr;
  if (GetTokenInformation(ficha, TokenUser, espaco, sizeof espaco, &tamanho) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(espaco)->User.Sid, &sid)) {
    texto = sid;
    LocalFree(sid);
  }
  CloseHandle(ficha);
  return texto;
}

// A conta de `sid` ("DOMÍNIO\nome"), ou o SID em texto se ela não tem nome.
static std::string nomear_sid(PSID sid) {
  if (sid == nullptr) return "?";
  wchar_t nome[256], dominio[256];
  DWORD tamanho_do_nome = 256, tamanho_do_dominio = 256;
  SID_NAME_USE uso;
  if (LookupAccountSidW(nullptr, sid, nome, &tamanho_do_nome, dominio, &tamanho_do_dominio, &uso))
    return para_utf8(std::wstring(dominio) + (dominio[0] != 0 ? L"\\" : L"") + nome);
  LPWSTR texto = nullptr;
  if (!ConvertSidToStringSidW(sid, &texto)) return "?";
  std::string nomeado = para_utf8(texto);
  LocalFree(texto);
  return nomeado;
}

// O temporário nasce com uma ACL só deste usuário, não com a que herdaria do
// diretório: até ficar pronto, ninguém mais o lê. Um arquivo novo ganha a
// herdada em dar_dono_e_modo, antes da troca.
Erro criar_exclusivo(const Diretorio& diretorio, const std::string& nome, bool, Descritor* criado) {
  static const std::wstring so_do_usuario = L"D:P(A;;FA;;;" + sid_do_usuario() + L")";
  PSECURITY_DESCRIPTOR descritor_de_seguranca = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(so_do_usuario.c_str(), SDDL_REVISION_1,
                                                            &descritor_de_seguranca, nullptr))
    return erro_do_windows(GetLastError());
  SECURITY_ATTRIBUTES seguranca{sizeof seguranca, descritor_de_seguranca, FALSE};
  // Ler e dar dono: a compressão do NTFS pede a alça aberta para ler e
  // escrever, e o dono do original é dado em dar_dono_e_modo.
  HANDLE alca = CreateFileW(para_utf16(diretorio.prefixo + nome).c_str(),
                            GENERIC_READ | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER | READ_CONTROL, 0, &seguranca,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD codigo = GetLastError();
  LocalFree(descritor_de_seguranca);
  if (alca == INVALID_HANDLE_VALUE) return erro_do_windows(codigo);
  return dar_descritor(alca, _O_WRONLY, criado);
}

Erro apagar(const Diretorio& diretorio, const std::string& nome) {
  return conferir(DeleteFileW(para_utf16(diretorio.prefixo + nome).c_str()));
}

Erro apagar_diretorio(const Diretorio& diretorio, const std::string& nome) {
  return conferir(RemoveDirectoryW(para_utf16(diretorio.prefixo + nome).c_str()));
}

Erro abrir_para_escrever_no_lugar(const std::string& caminho, Descritor* aberto) {
  HANDLE alca = CreateFileW(para_utf16(caminho).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (alca == INVALID_HANDLE_VALUE) return erro_do_windows(GetLastError());
  if (GetFileType(alca) == FILE_TYPE_DISK) {
    CloseHandle(alca);
    return Erro{EEXIST, {}};
  }
  return dar_descritor(alca, _O_WRONLY, aberto);
}

// O Windows não tem /dev/stdout nem /dev/fd: "-" é a saída padrão.
bool nomeia_descritor(const std::string&, int*) { return false; }

// O dono de um arquivo no Windows é um SID, e quem pode mexer nele a ACL
// diz: Identidade::dono fica 0 para todos, e as versões confiam na ACL do
// diretório, que só o dono tem ao nascer.
unsigned usuario_atual() { return 0; }
std::string nomear_usuario(unsigned usuario) { return std::to_string(usuario); }

// Os atributos de inode (chattr) são do Linux; o "somente leitura" do
// Windows é visto por pode_escrever.
Bloqueio ver_bloqueio_do_diretorio(const Diretorio&) { return Bloqueio::nenhum; }
Bloqueio ver_bloqueio_do_arquivo(int) { return Bloqueio::nenhum; }

// Um arquivo não é montado sobre outro no Windows.
bool eh_ponto_de_montagem(const Diretorio&, const std::string&) { return false; }

Erro abrir_subdiretorio(const Diretorio& diretorio, const std::string& nome, bool criar, Diretorio* sub) {
  sub->prefixo = diretorio.prefixo + nome + "/";
  sub->caminho = sub->prefixo;
  const std::wstring caminho = para_utf16(diretorio.prefixo + nome);
  if (criar && !CreateDirectoryW(caminho.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return erro_do_windows(GetLastError());
  // Sem seguir um link ou uma junção: a alça é do que está no lugar.
  HANDLE alca = CreateFileW(caminho.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (alca == INVALID_HANDLE_VALUE) return erro_do_windows(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(alca, &info)) {
    Erro erro = erro_do_windows(GetLastError());
    CloseHandle(alca);
    return erro;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(alca);
    return Erro{info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT ? ELOOP : ENOTDIR, {}};
  }
  sub->alca = reinterpret_cast<intptr_t>(alca);
  return {};
}

// Só a pasta de trabalho .xlsx precisa dele, e esta compilação não a
// escreve (app_xlsx_windows.cpp).
Erro criar_diretorio_privado(const std::string&, Diretorio*, std::string*, Diretorio*) { return Erro{ENOSYS, {}}; }

Erro ligar_arquivo(const Diretorio& de, const std::string& nome, const Diretorio& para, const std::string& novo) {
  return conferir(
      CreateHardLinkW(para_utf16(para.prefixo + novo).c_str(), para_utf16(de.prefixo + nome).c_str(), nullptr));
}

std::vector<std::string> listar_nomes(const Diretorio& diretorio, const std::string& comeco) {
  std::vector<std::string> nomes;
  WIN32_FIND_DATAW achado;
  HANDLE busca = FindFirstFileW(para_utf16(diretorio.prefixo + comeco + "*").c_str(), &achado);
  if (busca == INVALID_HANDLE_VALUE) return nomes;
  do {
    std::wstring largo(achado.cFileName);
    nomes.push_back(std::string(largo.begin(), largo.end()));  // os que interessam são só ASCII
  } while (FindNextFileW(busca, &achado));
  FindClose(busca);
  return nomes;
}

unsigned long processo_atual() { return GetCurrentProcessId(); }

std::string obter_diretorio_atual() {
  DWORD tamanho = GetCurrentDirectoryW(0, nullptr);
  std::wstring caminho(tamanho, L'\0');
  if (tamanho == 0 || GetCurrentDirectoryW(tamanho, caminho.data()) + 1 != tamanho) return "";
  caminho.pop_back();
  return para_utf8(caminho);
}

// O Windows reusa os números de processo depressa: um processo que nasceu
// depois do arquivo não pode ser quem o criou.
bool processo_vivo(unsigned long processo, const Identidade& arquivo) {
  HANDLE alca = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processo));
  if (alca == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  bool vivo = WaitForSingleObject(alca, 0) == WAIT_TIMEOUT;
  FILETIME nascimento, fim, nucleo, usuario;
  if (vivo && arquivo.criado != 0 && GetProcessTimes(alca, &nascimento, &fim, &nucleo, &usuario))
    vivo = juntar(nascimento.dwHighDateTime, nascimento.dwLowDateTime) <= arquivo.criado;
  CloseHandle(alca);
  return vivo;
}

// A ACL do original no novo; "" se ela foi mantida, senão o que dizer.
static std::string manter_acl(HANDLE novo, HANDLE original) {
  PACL lista = nullptr;
  PSECURITY_DESCRIPTOR descritor_de_seguranca = nullptr;
  DWORD codigo = GetSecurityInfo(original, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &lista,
                                 nullptr, &descritor_de_seguranca);
  if (codigo == ERROR_SUCCESS) {
    SECURITY_DESCRIPTOR_CONTROL controle = 0;
    DWORD revisao;
    GetSecurityDescriptorControl(descritor_de_seguranca, &controle, &revisao);
    SECURITY_INFORMATION protecao = (controle & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION;
    codigo = SetSecurityInfo(novo, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | protecao, nullptr, nullptr, lista,
                             nullptr);
    LocalFree(descritor_de_seguranca);
  }
  if (codigo == ERROR_SUCCESS) return "";
  return "as permissões (ACL) não puderam ser mantidas (" + descrever_errno(errno_do_windows(codigo)) + ")";
}

// O dono do original. O novo nasce de quem grava; dar outro dono pede o
// privilégio de restaurar arquivos (ou ser de um grupo que pode ser dono),
// e sem ele o dono novo é dito.
static std::string manter_dono(HANDLE novo, HANDLE original) {
  PSID dono = nullptr, dono_do_novo = nullptr;
  PSECURITY_DESCRIPTOR do_original = nullptr, do_novo = nullptr;
  DWORD codigo = GetSecurityInfo(original, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &dono, nullptr, nullptr,
                                 nullptr, &do_original);
  std::string aviso;
  if (codigo != ERROR_SUCCESS) {
    aviso = "o dono do arquivo não pôde ser lido, e o novo é de quem o gravou (" +
            descrever_errno(errno_do_windows(codigo)) + ")";
  } else if (GetSecurityInfo(novo, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &dono_do_novo, nullptr, nullptr,
                             nullptr, &do_novo) == ERROR_SUCCESS &&
             !EqualSid(dono, dono_do_novo)) {
    codigo = SetSecurityInfo(novo, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, dono, nullptr, nullptr, nullptr);
    if (codigo != ERROR_SUCCESS)
      aviso = "o arquivo era de " + nomear_sid(dono) + " e agora é de " + nomear_sid(dono_do_novo) +
              ", que o gravou (" + descrever_errno(errno_do_windows(codigo)) + ")";
  }
  if (do_original != nullptr) LocalFree(do_original);
  if (do_novo != nullptr) LocalFree(do_novo);
  return aviso;
}

// A compressão do NTFS, ligada no novo se o original a tinha.
static std::string manter_compressao(HANDLE novo, DWORD atributos_do_original) {
  if (!(atributos_do_original & FILE_ATTRIBUTE_COMPRESSED)) return "";
  USHORT formato = COMPRESSION_FORMAT_DEFAULT;
  DWORD devolvidos;
  if (DeviceIoControl(novo, FSCTL_SET_COMPRESSION, &formato, sizeof formato, nullptr, 0, &devolvidos, nullptr))
    return "";
  return "a compressão do NTFS não pôde ser mantida (" + descrever_errno(errno_do_windows(GetLastError())) + ")";
}

// Os atributos oculto, de sistema, não indexado e de arquivamento do original
// no novo; "" se foram mantidos, senão o que dizer. Sem nenhum deles, o novo
// também fica sem: o sistema marca para arquivamento quem acaba de ser escrito.
static std::string manter_atributos(HANDLE novo, DWORD atributos_do_original) {
  static const std::pair<DWORD, const char*> nomes[] = {{FILE_ATTRIBUTE_HIDDEN, "oculto"},
                                                       {FILE_ATTRIBUTE_SYSTEM, "de sistema"},
                                                       {FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, "não indexado"},
                                                       {FILE_ATTRIBUTE_ARCHIVE, "de arquivamento"}};
  FILE_BASIC_INFO basico{};  // datas em zero: as do novo ficam como estão
  std::vector<std::string> quais;
  for (const auto& [atributo, nome] : nomes)
    if (atributos_do_original & atributo) basico.FileAttributes |= atributo, quais.push_back(nome);
  if (basico.FileAttributes == 0) basico.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (SetFileInformationByHandle(novo, FileBasicInfo, &basico, sizeof basico)) return "";
  DWORD codigo = GetLastError();
  const std::string porque = " (" + descrever_errno(errno_do_windows(codigo)) + ")";
  if (quais.empty())
    return "o atributo de arquivamento, que o arquivo não tinha, não pôde ser tirado do novo" + porque;
  std::string lista = quais[0];
  for (size_t i = 1; i < quais.size(); ++i) lista += (i + 1 == quais.size() ? " e " : ", ") + quais[i];
  if (quais.size() == 1) return "o atributo " + lista + " não pôde ser mantido" + porque;
  return "os atributos " + lista + " não puderam ser mantidos" + porque;
}

// O caminho completo do arquivo aberto em `alca`, "" se o sistema não o dá.
static std::wstring caminho_da_alca(HANDLE alca) {
  std::wstring caminho(MAX_PATH, L'\0');
  for (;;) {
    DWORD tamanho = GetFinalPathNameByHandleW(alca, caminho.data(), static_cast<DWORD>(caminho.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (tamanho == 0) return L"";
    if (tamanho < caminho.size()) {
      caminho.resize(tamanho);
      return caminho;
    }
    caminho.resize(tamanho);
  }
}

// Copia o fluxo de dados `fluxo` (":nome:$DATA") do arquivo `de` para o `para`.
static Erro copiar_fluxo(const std::wstring& de, const std::wstring& para, const std::wstring& fluxo) {
  HANDLE origem = CreateFileW((de + fluxo).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (origem == INVALID_HANDLE_VALUE) return erro_do_windows(GetLastError());
  HANDLE destino = CreateFileW((para + fluxo).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  Erro erro = destino == INVALID_HANDLE_VALUE ? erro_do_windows(GetLastError()) : Erro{};
  std::string pedaco(1 << 16, '\0');
  while (!erro) {
    DWORD lidos = 0, escritos = 0;
    if (!ReadFile(origem, pedaco.data(), static_cast<DWORD>(pedaco.size()), &lidos, nullptr)) {
      erro = erro_do_windows(GetLastError());
    } else if (lidos == 0) {
      erro = conferir(FlushFileBuffers(destino));
      break;
    } else if (!WriteFile(destino, pedaco.data(), lidos, &escritos, nullptr) || escritos != lidos) {
      erro = erro_do_windows(GetLastError());
    }
  }
  if (destino != INVALID_HANDLE_VALUE) CloseHandle(destino);
  CloseHandle(origem);
  return erro;
}

// Os fluxos alternativos de dados do original (a marca de "baixado da
// internet", o que outro programa guardou ao lado da lista), copiados para o
// novo. Um sistema de arquivos sem eles (FAT, exFAT, uma pasta de rede) diz
// que não sabe listá-los: nada a manter.
static std::string manter_fluxos(HANDLE novo, HANDLE original) {
  std::vector<unsigned char> lista(4096);
  for (;;) {
    if (GetFileInformationByHandleEx(original, FileStreamInfo, lista.data(), static_cast<DWORD>(lista.size())))
      break;
    DWORD codigo = GetLastError();
    if (codigo == ERROR_MORE_DATA && lista.size() < (1u << 24)) {
      lista.resize(lista.size() * 4);
      continue;
    }
    if (codigo == ERROR_INVALID_PARAMETER || codigo == ERROR_INVALID_FUNCTION || codigo == ERROR_NOT_SUPPORTED ||
        codigo == ERROR_HANDLE_EOF)
      return "";
    return "não foi possível ver se o arquivo tinha fluxos alternativos de dados, que podem não ter sido mantidos (" +
           descrever_errno(errno_do_windows(codigo)) + ")";
  }
  std::wstring de, para;
  std::string perdidos;
  for (size_t posicao = 0;;) {
    const auto* fluxo = reinterpret_cast<const FILE_STREAM_INFO*>(lista.data() + posicao);
    std::wstring nome(fluxo->StreamName, fluxo->StreamNameLength / sizeof(wchar_t));
    if (nome != L"::$DATA") {
      if (de.empty()) de = caminho_da_alca(original), para = caminho_da_alca(novo);
      Erro erro = de.empty() || para.empty() ? Erro{ENOENT, {}} : copiar_fluxo(de, para, nome);
      if (erro) perdidos += (perdidos.empty() ? "" : ", ") + citar_texto(para_utf8(nome)) + " (" + descrever(erro) + ")";
    }
    if (fluxo->NextEntryOffset == 0) break;
    posicao += fluxo->NextEntryOffset;
  }
  if (perdidos.empty()) return "";
  return "os fluxos alternativos de dados " + perdidos + " não puderam ser mantidos";
}

// A ACL, o dono, os atributos de arquivo oculto e de sistema, a compressão e
// os fluxos alternativos de dados do original; a criptografia (EFS) vem na
// troca, com o novo já fechado. O ReplaceFileW manteria quase tudo isso de
// uma vez, mas numa das falhas dele (ERROR_UNABLE_TO_MOVE_REPLACEMENT, sem
// backup) o arquivo da lista deixa de existir e só o temporário fica; com
// backup, a lista pode ficar só sob o nome dele. Cada coisa é copiada aqui,
// e o que não pôde ser é dito.
Erro dar_dono_e_modo(int novo, int original, const Identidade& lida, std::string* aviso) {
  aviso->clear();
  if (!lida.existe) {
    // Sem original, o arquivo fica com o que herdaria do diretório.
    ACL vazia;
    if (!InitializeAcl(&vazia, sizeof vazia, ACL_REVISION)) return erro_do_windows(GetLastError());
    DWORD codigo = SetSecurityInfo(alca_de(novo), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, &vazia, nullptr);
    return codigo == ERROR_SUCCESS ? Erro{} : erro_do_windows(codigo);
  }
  FILE_BASIC_INFO basico{};
  std::string sem_atributos;
  if (!GetFileInformationByHandleEx(alca_de(original), FileBasicInfo, &basico, sizeof basico)) {
    DWORD codigo = GetLastError();
    sem_atributos = "os atributos do arquivo (oculto, de sistema, não indexado, de arquivamento, comprimido) não "
                    "puderam ser lidos, e o novo fica sem eles (" + descrever_errno(errno_do_windows(codigo)) + ")";
  }
  for (const std::string& perdido :
       {manter_acl(alca_de(novo), alca_de(original)), manter_dono(alca_de(novo), alca_de(original)),
        manter_compressao(alca_de(novo), basico.FileAttributes), manter_fluxos(alca_de(novo), alca_de(original)),
        sem_atributos.empty() ? manter_atributos(alca_de(novo), basico.FileAttributes) : sem_atributos})
    if (!perdido.empty()) *aviso += (aviso->empty() ? "" : "; ") + perdido;
  return {};
}

Erro levar_ao_disco(int descritor) { return conferir(FlushFileBuffers(alca_de(descritor))); }

// O Windows não tem como começar a escrita de um trecho sem esperar por ela.
void adiantar_ao_disco(int, int64_t, int64_t) {}

// Um arquivo criptografado (EFS) não é trocado por um simples, que deixaria a
// lista legível para quem abrir o disco: o novo, já fechado (como o
// EncryptFileW pede), é criptografado antes da troca, e se não pode ser, a
// troca não acontece.
static Erro criptografar_como_o_original(const std::wstring& original, const std::wstring& novo) {
  DWORD do_original = GetFileAttributesW(original.c_str());
  if (do_original == INVALID_FILE_ATTRIBUTES || !(do_original & FILE_ATTRIBUTE_ENCRYPTED)) return {};
  DWORD do_novo = GetFileAttributesW(novo.c_str());
  if (do_novo != INVALID_FILE_ATTRIBUTES && (do_novo & FILE_ATTRIBUTE_ENCRYPTED)) return {};
  if (EncryptFileW(novo.c_str())) return {};
  Erro erro = erro_do_windows(GetLastError());
  erro.explicacao = "o arquivo é criptografado (EFS), e o novo não pôde ser (" + descrever(erro) +
                    "): um arquivo criptografado não é trocado por um simples";
  return erro;
}

Erro cifrar_como_o_original(int original, const Diretorio& diretorio, const std::string& nome) {
  if (original < 0) return {};
  return criptografar_como_o_original(caminho_da_alca(alca_de(original)), para_utf16(diretorio.prefixo + nome));
}

Troca trocar_arquivo(const Diretorio& diretorio, const std::string& novo, const std::string& nome,
                     bool original_existe, const std::function<bool()>& conferir_original) {
  DWORD opcoes = MOVEFILE_WRITE_THROUGH | (original_existe ? MOVEFILE_REPLACE_EXISTING : 0);
  std::wstring de = para_utf16(diretorio.prefixo + novo), para = para_utf16(diretorio.prefixo + nome);
  if (original_existe)
    if (Erro erro = criptografar_como_o_original(para, de)) return {Troca::falhou, erro};
  for (int tentativa = 0;; ++tentativa) {
    // De novo a cada tentativa: no intervalo outro programa pode ter gravado.
    if (!conferir_original()) return {Troca::mudou_por_fora, {}};
    if (MoveFileExW(de.c_str(), para.c_str(), opcoes)) return {Troca::trocado, {}};
    DWORD codigo = GetLastError();
    if (codigo == ERROR_FILE_EXISTS || codigo == ERROR_ALREADY_EXISTS)
      return {Troca::mudou_por_fora, erro_do_windows(codigo)};
    bool em_uso = codigo == ERROR_ACCESS_DENIED || codigo == ERROR_SHARING_VIOLATION;
    if (!em_uso || tentativa == 40) return {Troca::falhou, erro_do_windows(codigo)};
    Sleep(25);  // alguém lê o arquivo sem deixar renomear: em geral é um instante
  }
}

// MOVEFILE_WRITE_THROUGH já leva a troca ao disco.
Erro sincronizar_diretorio(const Diretorio&) { return {}; }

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

static void instalar_tratador_de_interrupcao() { SetConsoleCtrlHandler(tratar_interrupcao, TRUE); }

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
