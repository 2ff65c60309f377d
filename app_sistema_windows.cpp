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
//
// Três arquivos: este (os erros, os arquivos e o diretório da gravação),
// app_sistema_windows_troca.cpp (o que o arquivo novo herda do original, a
// criptografia e a troca) e app_sistema_windows_sinais.cpp (o Ctrl+C e o
// fechar da janela, as threads); app_sistema_windows_comum.h tem o que eles
// dividem.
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
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

int errno_do_windows(DWORD codigo) {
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
Erro erro_do_windows(DWORD codigo) { return Erro{errno_do_windows(codigo), {}}; }

// Nada, se a chamada deu certo; senão, o erro que o Windows deixou.
Erro conferir(bool deu_certo) { return deu_certo ? Erro{} : erro_do_windows(GetLastError()); }

// O erro de uma função da biblioteca do C (_open, _read...), que o põe em errno.
static Erro erro_do_errno() { return Erro{errno, {}}; }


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

HANDLE alca_de(int descritor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descritor)); }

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

// A cópia de sempre: CopyFileW e parentes criam o arquivo de destino eles
// mesmos, e aqui ele já existe, aberto, só do dono.
Erro copiar_conteudo(int origem, int destino, int64_t* copiados) {
  return copiar_lendo_e_escrevendo(origem, destino, copiados);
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
std::string nomear_sid(PSID sid) {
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
