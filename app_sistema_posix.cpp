// COFRALI: a metade POSIX do sistema (Linux e parentes).
//
// A trava é flock no próprio diretório do arquivo: não cria arquivo nenhum e
// some com o processo. Depois de travado, tudo acontece em relação ao
// descritor do diretório (openat, renameat, unlinkat), nunca pelo caminho.
#include "app_sistema.h"
#include "app_sistema_metades.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <malloc.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

// O errno já é o código do sistema: nenhum fica sem par.
std::string descrever_codigo_do_sistema(unsigned long) { return ""; }

// O erro da chamada que acabou de falhar, como valor.
static Erro erro_do_errno() { return Erro{errno, {}}; }

// Nada, se a chamada deu certo; senão, o erro dela.
static Erro conferir(bool deu_certo) { return deu_certo ? Erro{} : erro_do_errno(); }

bool preparar_processo(std::string* erro) {
  for (int descritor = 0; descritor <= 2; ++descritor) {
    if (fcntl(descritor, F_GETFD) >= 0 || errno != EBADF) continue;
    // O menor descritor livre é este: o open o ocupa.
    int nulo = open("/dev/null", descritor == 0 ? O_RDONLY : O_WRONLY);
    if (nulo == descritor) continue;
    *erro = explicar_padrao_fechado(descritor, "/dev/null", nulo < 0 ? errno : EBADF);
    if (nulo >= 0) close(nulo);
    return false;
  }
  signal(SIGXFSZ, SIG_IGN);
  // Um bloco grande (a janela de um registro de megabytes, o nome dele) volta
  // ao sistema quando é solto: sem isto o malloc passa a guardá-los para
  // reaproveitar, e um registro enorme já lido continua ocupando memória.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // A thread que lê a outra metade de um arquivo grande ganharia do malloc
  // uma área só dela, que reserva 64 MiB de endereços e não os devolve: com
  // um limite de memória (ulimit -v), a gravação logo depois ficaria sem
  // eles. As threads dividem a área de sempre; elas quase não pedem memória
  // enquanto leem.
  mallopt(M_ARENA_MAX, 1);
  return true;
}

// ===========================================================================
// Arquivos

static void preencher_identidade(const struct stat& estado, Identidade* identidade) {
  *identidade = {};
  identidade->existe = true;
  identidade->tipo = S_ISREG(estado.st_mode)    ? Tipo::comum
                     : S_ISDIR(estado.st_mode)  ? Tipo::diretorio
                     : S_ISLNK(estado.st_mode)  ? Tipo::link
                     : S_ISFIFO(estado.st_mode) ? Tipo::fifo
                     : S_ISCHR(estado.st_mode) || S_ISBLK(estado.st_mode) ? Tipo::dispositivo
                                                : Tipo::outro;
  identidade->dispositivo = static_cast<uint64_t>(estado.st_dev);
  identidade->numero = static_cast<uint64_t>(estado.st_ino);
  identidade->tamanho = static_cast<int64_t>(estado.st_size);
  identidade->modificado = int64_t{estado.st_mtim.tv_sec} * 1000000000 + estado.st_mtim.tv_nsec;
  identidade->mudado = int64_t{estado.st_ctim.tv_sec} * 1000000000 + estado.st_ctim.tv_nsec;
  identidade->dono = estado.st_uid;
  identidade->grupo = estado.st_gid;
  identidade->modo = estado.st_mode & 07777;
  identidade->ligacoes = static_cast<uint64_t>(estado.st_nlink);
}

Erro identificar_aberto(int descritor, Identidade* identidade) {
  struct stat estado;
  if (fstat(descritor, &estado) != 0) return erro_do_errno();
  preencher_identidade(estado, identidade);
  return {};
}

int64_t segundos_da_modificacao(const Identidade& identidade) { return identidade.modificado / 1000000000; }

Erro identificar_caminho(const std::string& caminho, Identidade* identidade) {
  *identidade = {};
  struct stat estado;
  if (stat(caminho.c_str(), &estado) != 0) return errno == ENOENT ? Erro{} : erro_do_errno();
  preencher_identidade(estado, identidade);
  return {};
}

// Fica com o descritor em *aberto só se ele é de um arquivo comum; senão o
// fecha e explica.
static Erro aceitar_so_arquivo_comum(int descritor, Descritor* aberto) {
  Descritor recebido(descritor);
  struct stat estado;
  if (fstat(descritor, &estado) != 0) return erro_do_errno();
  if (!S_ISREG(estado.st_mode))
    return Erro{S_ISDIR(estado.st_mode) ? EISDIR : EINVAL,
                recusar_tipo(S_ISDIR(estado.st_mode), S_ISFIFO(estado.st_mode),
                             S_ISCHR(estado.st_mode) || S_ISBLK(estado.st_mode))};
  *aberto = std::move(recebido);
  return {};
}

// Abre sem bloquear, para que um FIFO sem escritor não prenda o programa.
Erro abrir_arquivo_comum(const std::string& caminho, Descritor* aberto) {
  int descritor = open(caminho.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descritor < 0) return erro_do_errno();
  return aceitar_so_arquivo_comum(descritor, aberto);
}

Erro ler_pedaco(int descritor, char* destino, size_t espaco, size_t* lidos) {
  for (;;) {
    ssize_t n = read(descritor, destino, std::min<size_t>(espaco, 1u << 30));
    if (n >= 0) {
      *lidos = static_cast<size_t>(n);
      return {};
    }
    if (errno != EINTR) return erro_do_errno();
  }
}

Erro voltar_ao_comeco(int descritor) { return conferir(lseek(descritor, 0, SEEK_SET) == 0); }

Erro ler_no_deslocamento(int descritor, char* destino, size_t espaco, int64_t deslocamento, size_t* lidos) {
  for (;;) {
    ssize_t n = pread(descritor, destino, std::min<size_t>(espaco, 1u << 30), static_cast<off_t>(deslocamento));
    if (n >= 0) {
      *lidos = static_cast<size_t>(n);
      return {};
    }
    if (errno != EINTR) return erro_do_errno();
  }
}

void fechar(int descritor) { close(descritor); }

Erro escrever_tudo(int descritor, std::string_view conteudo) {
  while (!conteudo.empty()) {
    ssize_t n = write(descritor, conteudo.data(), std::min<size_t>(conteudo.size(), 1u << 30));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return erro_do_errno();
    conteudo.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Em páginas grandes, onde houver: em páginas de 4 KiB um arquivo grande
// custaria milhares de faltas de página a cada leitura.
char* obter_buffer_de_leitura(size_t tamanho) {
  static char* buffer = nullptr;
  static size_t capacidade = 0;
  if (tamanho <= capacidade) return buffer;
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
  capacidade = nova;
  return buffer;
}

// A troca atômica substitui o alvo, e o link continua sendo link.
Erro resolver_links(const std::string& caminho, std::string* destino) {
  std::string atual = caminho;
  for (int saltos = 0; saltos < 40; ++saltos) {
    char alvo[4096];
    ssize_t tamanho = readlink(atual.c_str(), alvo, sizeof alvo);
    if (tamanho < 0) {
      if (errno != EINVAL && errno != ENOENT) return erro_do_errno();
      *destino = atual;
      return {};
    }
    if (static_cast<size_t>(tamanho) == sizeof alvo) return Erro{ENAMETOOLONG, {}};
    std::string relativo(alvo, static_cast<size_t>(tamanho));
    atual = relativo[0] == '/' ? relativo : diretorio_de(atual) + relativo;
  }
  return Erro{ELOOP, {}};
}

// ===========================================================================
// O diretório da gravação

static int descritor_de(const Diretorio& diretorio) { return static_cast<int>(diretorio.alca); }

Erro abrir_diretorio(const std::string& prefixo, Diretorio* diretorio) {
  diretorio->prefixo = prefixo;
  diretorio->caminho = prefixo.empty() ? "." : prefixo;
  int descritor = open(diretorio->caminho.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  diretorio->alca = descritor;
  return conferir(descritor >= 0);
}

void fechar_diretorio(Diretorio* diretorio) {
  if (diretorio->alca >= 0) close(descritor_de(*diretorio));  // fechar solta o flock
  diretorio->alca = -1;
  if (diretorio->sinais_segurados) soltar_sinais();  // um Ctrl+C ou Ctrl+Z que chegou no meio vale agora
  diretorio->sinais_segurados = false;
}

Erro identificar_diretorio(const Diretorio& diretorio, Identidade* identidade) {
  return identificar_aberto(descritor_de(diretorio), identidade);
}

// Quem segura o flock do diretório, pelo /proc/locks; 0 se não se sabe.
static unsigned long achar_quem_trava(int descritor) {
  struct stat estado;
  if (fstat(descritor, &estado) != 0) return 0;
  FILE* travas = fopen("/proc/locks", "re");
  if (travas == nullptr) return 0;
  unsigned long achado = 0;
  char linha[256];
  while (achado == 0 && fgets(linha, sizeof linha, travas) != nullptr) {
    char tipo[16];
    unsigned long processo;
    unsigned maior, menor;
    uint64_t numero;
    // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; quem só espera tem "->".
    if (std::strstr(linha, "->") != nullptr ||
        sscanf(linha, "%*d: %15s %*s %*s %lu %x:%x:%" SCNu64, tipo, &processo, &maior, &menor, &numero) != 5)
      continue;
    if (std::strcmp(tipo, "FLOCK") == 0 && maior == major(estado.st_dev) && menor == minor(estado.st_dev) &&
        numero == estado.st_ino)
      achado = processo;
  }
  fclose(travas);
  return achado;
}

Erro travar_diretorio(Diretorio* diretorio, const AvisarEspera& avisar) {
  int descritor = descritor_de(*diretorio);
  // Cada tentativa acontece com os pedidos de término segurados, e a que
  // consegue volta com eles assim: um Ctrl+Z entre travar e segurar pararia
  // o programa com a trava na mão. Entre as tentativas eles chegam, e um
  // Ctrl+C desiste da espera. Cerca de um segundo em silêncio: quase toda
  // espera é a de uma gravação que termina num instante.
  for (int vez = 0;; ++vez) {
    segurar_sinais();
    if (flock(descritor, LOCK_EX | LOCK_NB) == 0) {
      diretorio->sinais_segurados = true;
      return {};
    }
    Erro erro = erro_do_errno();
    soltar_sinais();
    if (erro.numero != EWOULDBLOCK && erro.numero != EINTR) return erro;
    if (vez == 20) avisar(achar_quem_trava(descritor));
    usleep(50000);
  }
}

Erro abrir_no_diretorio(const Diretorio& diretorio, const std::string& nome, Descritor* aberto) {
  int descritor = openat(descritor_de(diretorio), nome.c_str(),
                         O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (descritor < 0) return erro_do_errno();
  return aceitar_so_arquivo_comum(descritor, aberto);
}

Erro identificar_no_diretorio(const Diretorio& diretorio, const std::string& nome, Identidade* identidade) {
  *identidade = {};
  struct stat estado;
  if (fstatat(descritor_de(diretorio), nome.c_str(), &estado, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Erro{} : erro_do_errno();
  preencher_identidade(estado, identidade);
  return {};
}

static Bloqueio ver_bloqueio(int descritor) {
  int atributos = 0;
  if (ioctl(descritor, FS_IOC_GETFLAGS, &atributos) != 0) return Bloqueio::nenhum;  // sem atributos de inode
  if ((atributos & FS_IMMUTABLE_FL) != 0) return Bloqueio::imutavel;
  if ((atributos & FS_APPEND_FL) != 0) return Bloqueio::so_acrescentar;
  return Bloqueio::nenhum;
}

Bloqueio ver_bloqueio_do_diretorio(const Diretorio& diretorio) { return ver_bloqueio(descritor_de(diretorio)); }
Bloqueio ver_bloqueio_do_arquivo(int descritor) { return ver_bloqueio(descritor); }

Erro pode_escrever(const Diretorio& diretorio, const std::string& nome) {
  return conferir(faccessat(descritor_de(diretorio), nome.c_str(), W_OK, AT_EACCESS) == 0);
}

Erro criar_exclusivo(const Diretorio& diretorio, const std::string& nome, bool como_arquivo_novo,
                     Descritor* criado) {
  // 0666 deixa o kernel aplicar o umask ou, num diretório com ACL padrão, a
  // ACL (com a máscara que ela pede): aplicar o umask à mão depois daria a
  // máscara errada a quem a ACL dá escrita.
  int descritor = openat(descritor_de(diretorio), nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                         como_arquivo_novo ? 0666 : 0600);
  if (descritor < 0) return erro_do_errno();
  *criado = Descritor(descritor);
  return {};
}

Erro apagar(const Diretorio& diretorio, const std::string& nome) {
  return conferir(unlinkat(descritor_de(diretorio), nome.c_str(), 0) == 0);
}

Erro apagar_diretorio(const Diretorio& diretorio, const std::string& nome) {
  return conferir(unlinkat(descritor_de(diretorio), nome.c_str(), AT_REMOVEDIR) == 0);
}

Erro abrir_para_escrever_no_lugar(const std::string& caminho, Descritor* aberto) {
  int descritor = open(caminho.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descritor < 0) {
    Erro erro = erro_do_errno();
    struct stat estado;
    if (erro.numero == ENXIO && stat(caminho.c_str(), &estado) == 0 && S_ISFIFO(estado.st_mode))
      erro.explicacao = "é um pipe nomeado (FIFO) sem nenhum programa lendo do outro lado";
    return erro;
  }
  Descritor recebido(descritor);
  struct stat estado;
  if (fstat(descritor, &estado) != 0) return erro_do_errno();
  if (S_ISREG(estado.st_mode) || S_ISDIR(estado.st_mode)) return Erro{EEXIST, {}};
  // Aberto sem esperar; dali em diante, a escrita espera o leitor como a de
  // qualquer programa.
  int estado_do_descritor = fcntl(descritor, F_GETFL);
  if (estado_do_descritor < 0 || fcntl(descritor, F_SETFL, estado_do_descritor & ~O_NONBLOCK) != 0)
    return erro_do_errno();
  *aberto = std::move(recebido);
  return {};
}

bool nomeia_descritor(const std::string& caminho, int* descritor) {
  if (caminho == "/dev/stdin" || caminho == "/dev/stdout" || caminho == "/dev/stderr") {
    *descritor = caminho == "/dev/stdin" ? 0 : caminho == "/dev/stdout" ? 1 : 2;
    return true;
  }
  for (std::string_view comeco : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!caminho.starts_with(comeco)) continue;
    std::string_view numero = std::string_view(caminho).substr(comeco.size());
    int lido = -1;
    auto [fim, erro] = std::from_chars(numero.data(), numero.data() + numero.size(), lido);
    if (erro != std::errc() || fim != numero.data() + numero.size() || numero.empty() || lido < 0) return false;
    *descritor = lido;
    return true;
  }
  return false;
}

unsigned usuario_atual() { return static_cast<unsigned>(geteuid()); }

Erro abrir_subdiretorio(const Diretorio& diretorio, const std::string& nome, bool criar, Diretorio* sub) {
  sub->prefixo = diretorio.prefixo + nome + "/";
  sub->caminho = sub->prefixo;
  if (criar && mkdirat(descritor_de(diretorio), nome.c_str(), 0700) != 0 && errno != EEXIST) return erro_do_errno();
  int descritor = openat(descritor_de(diretorio), nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  sub->alca = descritor;
  return conferir(descritor >= 0);
}

Erro criar_diretorio_privado(const std::string& prefixo, Diretorio* temporarios, std::string* nome,
                             Diretorio* privado) {
  if (Erro erro = abrir_diretorio(prefixo, temporarios)) return erro;
  // Um nome ao acaso, criado só se não existe (como o mkdtemp, mas no
  // diretório aberto): num /tmp de todos, ninguém o prepara antes.
  for (int tentativa = 0; tentativa < 100; ++tentativa) {
    unsigned char acaso[6];
    if (getrandom(acaso, sizeof acaso, 0) != static_cast<ssize_t>(sizeof acaso)) return erro_do_errno();
    *nome = "cofrali-";
    for (unsigned char byte : acaso) *nome += "0123456789abcdefghijklmnopqrstuv"[byte % 32];
    if (mkdirat(descritor_de(*temporarios), nome->c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return erro_do_errno();
    }
    Erro erro = abrir_subdiretorio(*temporarios, *nome, false, privado);
    if (erro) unlinkat(descritor_de(*temporarios), nome->c_str(), AT_REMOVEDIR);
    return erro;
  }
  return Erro{EEXIST, {}};
}

Erro ligar_arquivo(const Diretorio& de, const std::string& nome, const Diretorio& para, const std::string& novo) {
  return conferir(linkat(descritor_de(de), nome.c_str(), descritor_de(para), novo.c_str(), 0) == 0);
}

namespace {
// O DIR* de uma listagem, fechado ao sair de escopo por qualquer caminho. Ele
// tem uma cópia (dup) do descritor do diretório, e a cópia segura o flock
// junto: uma listagem que a falta de memória interrompesse sem fechá-lo
// deixaria o diretório travado até o processo acabar.
struct Pasta {
  DIR* aberta = nullptr;
  explicit Pasta(DIR* pasta) : aberta(pasta) {}
  Pasta(const Pasta&) = delete;
  Pasta& operator=(const Pasta&) = delete;
  ~Pasta() {
    if (aberta != nullptr) closedir(aberta);
  }
};
}  // namespace

std::vector<std::string> listar_nomes(const Diretorio& diretorio, const std::string& comeco) {
  std::vector<std::string> nomes;
  int copia = dup(descritor_de(diretorio));  // closedir fecha o descritor que recebe
  Pasta pasta(copia < 0 ? nullptr : fdopendir(copia));
  if (pasta.aberta == nullptr) {
    if (copia >= 0) close(copia);
    return nomes;
  }
  rewinddir(pasta.aberta);
  while (const dirent* entrada = readdir(pasta.aberta))
    if (std::string_view(entrada->d_name).starts_with(comeco)) nomes.emplace_back(entrada->d_name);
  return nomes;
}

unsigned long processo_atual() { return static_cast<unsigned long>(getpid()); }

std::string obter_diretorio_atual() {
  std::string caminho(256, '\0');
  while (getcwd(caminho.data(), caminho.size()) == nullptr) {
    if (errno != ERANGE) return "";
    caminho.resize(caminho.size() * 2);
  }
  caminho.resize(caminho.find('\0'));
  return caminho;
}

bool processo_vivo(unsigned long processo, const Identidade&) {
  // EPERM: existe, só é de outro usuário.
  return kill(static_cast<pid_t>(processo), 0) == 0 || errno != ESRCH;
}

std::string nomear_usuario(unsigned usuario) {
  const passwd* achado = getpwuid(usuario);
  return achado != nullptr ? std::string(achado->pw_name) : std::to_string(usuario);
}

// "usuário ana e grupo equipe", com números onde não há nome.
static std::string nomear_dono(unsigned dono, unsigned grupo) {
  const group* nome_do_grupo = getgrgid(grupo);
  return "usuário " + nomear_usuario(dono) + " e grupo " +
         (nome_do_grupo != nullptr ? std::string(nome_do_grupo->gr_name) : std::to_string(grupo));
}

// Os nomes dos atributos estendidos do arquivo aberto (nenhum se o sistema
// de arquivos não os tem). Entre medir a lista e lê-la, outro programa pode
// acrescentar um atributo: lê de novo, com a medida nova.
static Erro listar_atributos(int descritor, std::vector<std::string>* nomes) {
  nomes->clear();
  std::string lista;
  ssize_t tamanho;
  do {
    tamanho = flistxattr(descritor, nullptr, 0);
    if (tamanho <= 0) return tamanho == 0 || errno == ENOTSUP ? Erro{} : erro_do_errno();
    lista.assign(static_cast<size_t>(tamanho), '\0');
    tamanho = flistxattr(descritor, lista.data(), lista.size());
  } while (tamanho < 0 && errno == ERANGE);
  if (tamanho < 0) return erro_do_errno();
  for (size_t inicio = 0; inicio < static_cast<size_t>(tamanho);) {
    size_t fim = lista.find('\0', inicio);
    if (fim == std::string::npos) fim = static_cast<size_t>(tamanho);
    if (fim > inicio) nomes->push_back(lista.substr(inicio, fim - inicio));
    inicio = fim + 1;
  }
  return {};
}

// O valor de um atributo, medido e lido de novo se cresceu no meio. -1 com
// errno.
static ssize_t ler_atributo(int descritor, const std::string& nome, std::string* valor) {
  ssize_t tamanho;
  do {
    tamanho = fgetxattr(descritor, nome.c_str(), nullptr, 0);
    if (tamanho <= 0) return tamanho;
    valor->assign(static_cast<size_t>(tamanho), '\0');
    tamanho = fgetxattr(descritor, nome.c_str(), valor->data(), valor->size());
  } while (tamanho < 0 && errno == ERANGE);
  return tamanho;
}

// Copia os atributos estendidos do original (a ACL é system.posix_acl_access)
// e tira do novo os que ele herdou do diretório e o original não tem.
// Devolve os que não puderam ser copiados, com o motivo do primeiro.
static std::string copiar_atributos(int original, int novo) {
  std::vector<std::string> do_original, do_novo, falharam;
  if (Erro erro = listar_atributos(original, &do_original))
    return "os atributos estendidos do arquivo (a ACL entre eles) não puderam ser lidos (" + descrever(erro) +
           ") e não foram mantidos";
  int motivo = 0;
  if (!listar_atributos(novo, &do_novo))
    for (const std::string& nome : do_novo)
      if (std::find(do_original.begin(), do_original.end(), nome) == do_original.end())
        fremovexattr(novo, nome.c_str());
  for (const std::string& nome : do_original) {
    std::string valor;
    ssize_t tamanho = ler_atributo(original, nome, &valor);
    if (tamanho < 0 || fsetxattr(novo, nome.c_str(), valor.data(), static_cast<size_t>(tamanho), 0) != 0) {
      if (motivo == 0) motivo = errno;
      falharam.push_back("'" + nome + "'");
    }
  }
  if (falharam.empty()) return "";
  std::string lista;
  for (const std::string& nome : falharam) lista += (lista.empty() ? "" : ", ") + nome;
  return "os atributos estendidos " + lista + " não puderam ser mantidos (" + descrever_errno(motivo) + ")";
}

// Os atributos de inode (chattr) que o dono de um arquivo pode pôr, com a
// letra com que o chattr os mostra. Imutável e só acrescentar (que pedem
// root) não estão aqui: um arquivo assim nem chega a ser trocado.
static const std::pair<int, char> ATRIBUTOS_DO_INODE[] = {
    {FS_NOATIME_FL, 'A'}, {FS_NODUMP_FL, 'd'}, {FS_COMPR_FL, 'c'}, {FS_NOCOMP_FL, 'm'}, {FS_SYNC_FL, 'S'},
    {FS_SECRM_FL, 's'},   {FS_UNRM_FL, 'u'},   {FS_NOTAIL_FL, 't'}, {FS_NOCOW_FL, 'C'},
};

static std::string copiar_atributos_do_inode(int original, int novo) {
  int do_original = 0, do_novo = 0, copiaveis = 0;
  for (const auto& [atributo, letra] : ATRIBUTOS_DO_INODE) copiaveis |= atributo;
  if (ioctl(original, FS_IOC_GETFLAGS, &do_original) != 0 || (do_original & copiaveis) == 0) return "";
  int motivo = 0;
  if (ioctl(novo, FS_IOC_GETFLAGS, &do_novo) != 0) {
    motivo = errno;
  } else {
    int pedido = (do_novo & ~copiaveis) | (do_original & copiaveis);
    if (pedido != do_novo && ioctl(novo, FS_IOC_SETFLAGS, &pedido) != 0) motivo = errno;
    if (ioctl(novo, FS_IOC_GETFLAGS, &do_novo) != 0) do_novo = 0;
  }
  std::string perdidos;
  for (const auto& [atributo, letra] : ATRIBUTOS_DO_INODE)
    if ((do_original & atributo) != 0 && (do_novo & atributo) == 0) perdidos += std::string(perdidos.empty() ? "+" : " +") + letra;
  if (perdidos.empty()) return "";
  return "os atributos " + perdidos + " do arquivo (chattr) não puderam ser mantidos (" +
         descrever_errno(motivo != 0 ? motivo : EOPNOTSUPP) + ")";
}

Erro dar_dono_e_modo(int novo, int original, const Identidade& lida, std::string* aviso) {
  aviso->clear();
  if (!lida.existe) return {};
  // Só root muda o dono; quem não é tenta ao menos o grupo.
  if (fchown(novo, lida.dono, lida.grupo) != 0) (void)!fchown(novo, static_cast<uid_t>(-1), lida.grupo);
  struct stat agora;
  if (fstat(novo, &agora) != 0) return erro_do_errno();
  if (agora.st_uid != lida.dono || agora.st_gid != lida.grupo)
    *aviso = "o arquivo era do " + nomear_dono(lida.dono, lida.grupo) + " e agora é do " +
             nomear_dono(agora.st_uid, agora.st_gid) + ", que o gravou";
  // O modo antes dos atributos: gravar a ACL acerta de novo os bits do grupo.
  if (fchmod(novo, lida.modo) != 0) return erro_do_errno();
  for (const std::string& perdido : {copiar_atributos(original, novo), copiar_atributos_do_inode(original, novo)})
    if (!perdido.empty()) *aviso += (aviso->empty() ? "" : "; ") + perdido;
  return {};
}

Erro levar_ao_disco(int descritor) { return conferir(fsync(descritor) == 0); }

// A criptografia de um arquivo, no Linux, é do diretório (fscrypt) ou do
// disco inteiro: o arquivo novo a herda ao nascer.
Erro cifrar_como_o_original(int, const Diretorio&, const std::string&) { return {}; }

// Uma falha aqui aparece de novo, e é dita, no fsync de levar_ao_disco.
void adiantar_ao_disco(int descritor, int64_t deslocamento, int64_t tamanho) {
  (void)sync_file_range(descritor, deslocamento, tamanho, SYNC_FILE_RANGE_WRITE);
}

Troca trocar_arquivo(const Diretorio& diretorio, const std::string& novo, const std::string& nome,
                     bool original_existe, const std::function<bool()>& conferir_original) {
  if (!conferir_original()) return {Troca::mudou_por_fora, {}};
  int pasta = descritor_de(diretorio);
  auto falhou = [] { return Troca{errno == EEXIST ? Troca::mudou_por_fora : Troca::falhou, erro_do_errno()}; };
  if (original_existe) {
    if (renameat(pasta, novo.c_str(), pasta, nome.c_str()) != 0) return {Troca::falhou, erro_do_errno()};
    return {Troca::trocado, {}};
  }
  if (renameat2(pasta, novo.c_str(), pasta, nome.c_str(), RENAME_NOREPLACE) == 0) return {Troca::trocado, {}};
  if (errno != EINVAL && errno != ENOSYS) return falhou();
  // Sistema de arquivos sem RENAME_NOREPLACE: link também recusa um nome ocupado.
  if (linkat(pasta, novo.c_str(), pasta, nome.c_str(), 0) != 0) return falhou();
  unlinkat(pasta, novo.c_str(), 0);
  return {Troca::trocado, {}};
}

bool eh_ponto_de_montagem(const Diretorio& diretorio, const std::string& nome) {
#ifdef STATX_ATTR_MOUNT_ROOT
  struct statx estado;
  return statx(descritor_de(diretorio), nome.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &estado) == 0 &&
         (estado.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (estado.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
  (void)diretorio;
  (void)nome;
  return false;
#endif
}

Erro sincronizar_diretorio(const Diretorio& diretorio) { return conferir(fsync(descritor_de(diretorio)) == 0); }

// ===========================================================================
// Sinais

// Os pedidos de término, num lugar só: a gravação os segura e a thread da
// música nasce com eles bloqueados. SIGTSTP (Ctrl+Z) também: uma cópia parada
// no meio de uma gravação prenderia a trava, e as outras esperariam para
// sempre.
static sigset_t sinais_de_termino() {
  sigset_t sinais;
  sigemptyset(&sinais);
  // SIGTTIN e SIGTTOU também: uma cópia em segundo plano num terminal com
  // tostop não para no meio de uma gravação, com a trava na mão.
  for (int sinal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&sinais, sinal);
  return sinais;
}

void segurar_sinais() {
  sigset_t sinais = sinais_de_termino();
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
}

void soltar_sinais() {
  sigset_t sinais = sinais_de_termino();
  pthread_sigmask(SIG_UNBLOCK, &sinais, nullptr);
}

void iniciar_thread_sem_sinais(std::function<void()> funcao) {
  sigset_t sinais = sinais_de_termino(), antes;
  pthread_sigmask(SIG_BLOCK, &sinais, &antes);
  std::thread(std::move(funcao)).detach();
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
}

int contar_nucleos() {
  // std::thread::hardware_concurrency conta os da máquina, mesmo quando o
  // processo só pode usar dois deles: threads a mais disputariam os mesmos
  // núcleos a cada pedaço. Com mais de 1024 núcleos, o cpu_set_t não basta,
  // e vale a conta da máquina.
  cpu_set_t nucleos;
  if (sched_getaffinity(0, sizeof nucleos, &nucleos) == 0) return std::max(1, CPU_COUNT(&nucleos));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// A pilha de uma thread nova é de 8 MiB de endereços, que o glibc guarda
// para a próxima mesmo depois que ela termina; quem lê um pedaço do arquivo
// precisa de bem menos, e sob um limite de memória os 8 MiB fariam falta.
constexpr size_t PILHA_DA_THREAD = size_t{512} << 10;

// Cria a thread com a pilha de PILHA_DA_THREAD, se o sistema aceita o
// tamanho; false se não pôde nem tentar.
static bool criar_com_pilha_pequena(const std::function<void()>& funcao, std::thread* thread, Erro* erro) {
  // std::thread não recebe o tamanho da pilha: ele vai no padrão das
  // threads novas, só durante a criação desta.
  pthread_attr_t padrao, pequena;
  if (pthread_getattr_default_np(&padrao) != 0) return false;
  bool trocou = false;
  if (pthread_attr_init(&pequena) == 0) {
    trocou = pthread_attr_setstacksize(&pequena, PILHA_DA_THREAD) == 0 && pthread_setattr_default_np(&pequena) == 0;
    pthread_attr_destroy(&pequena);
  }
  if (trocou) {
    try {
      *thread = std::thread(funcao);  // uma cópia: ela fica para a segunda tentativa
    } catch (const std::system_error& falha) {
      *erro = Erro{falha.code().value(), {}};
    }
    pthread_setattr_default_np(&padrao);
  }
  pthread_attr_destroy(&padrao);
  return trocou;
}

Erro criar_thread_sem_sinais(std::function<void()> funcao, std::thread* thread) {
  sigset_t sinais = sinais_de_termino(), antes;
  pthread_sigmask(SIG_BLOCK, &sinais, &antes);
  Erro erro;
  // Se a pilha pequena é recusada (o ThreadSanitizer recusa), vai a de
  // sempre.
  if (!criar_com_pilha_pequena(funcao, thread, &erro) || erro.numero == EINVAL) {
    erro = {};
    try {
      *thread = std::thread(std::move(funcao));
    } catch (const std::system_error& falha) {
      erro = Erro{falha.code().value(), {}};
    }
  }
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  return erro;
}
