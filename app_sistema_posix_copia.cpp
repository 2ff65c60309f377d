// COFRALI: a cópia de um arquivo inteiro na metade POSIX (copiar_conteudo).
//
// Restaurar uma versão de um arquivo grande era, antes, ler dezenas de
// megabytes para a memória do programa e escrevê-los de volta, e depois
// esperar que todos fossem ao disco. Aqui, na ordem do que custa menos:
//   1. FICLONE: onde o sistema de arquivos divide blocos entre arquivos
//      (btrfs, XFS com reflink, bcachefs), o temporário ganha os blocos da
//      versão sem cópia nenhuma, e o fsync dele leva só os metadados. Os dois
//      continuam arquivos separados: escrever num deles no lugar (um editor,
//      um `echo >`) dá a ele blocos novos, e o outro fica como estava; por
//      isso isto vale onde um link físico não valeria;
//   2. copy_file_range: o sistema copia de um para o outro (no ext4, de
//      página para página do cache), sem passar pela memória do programa;
//   3. a leitura e a escrita de sempre, onde nem isso existe.
#include "app_sistema.h"
#include "app_sistema_metades.h"

#include <cerrno>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// O que copy_file_range responde quando não sabe copiar entre os dois (outro
// sistema de arquivos num kernel antigo, um que não o tem, um kernel sem a
// chamada): a cópia vai pelo programa.
static bool copia_do_sistema_indisponivel(int numero) {
  return numero == EXDEV || numero == EOPNOTSUPP || numero == ENOSYS || numero == EINVAL;
}

Erro copiar_conteudo(int origem, int destino, int64_t* copiados) {
  *copiados = 0;
  struct stat estado;
  if (fstat(origem, &estado) != 0) return Erro{errno, {}};
  // Qualquer recusa aqui (EOPNOTSUPP no ext4, EXDEV entre montagens, EINVAL
  // onde o sistema não divide blocos) só quer dizer que a cópia é de verdade;
  // um erro de disco aparece de novo nela.
  if (ioctl(destino, FICLONE, origem) == 0) {
    *copiados = static_cast<int64_t>(estado.st_size);
    return {};
  }
  loff_t de = 0, para = 0;
  for (;;) {
    ssize_t n = copy_file_range(origem, &de, destino, &para, size_t{1} << 30, 0);
    if (n > 0) {
      *copiados += n;
      continue;
    }
    if (n == 0) return {};
    if (errno == EINTR) continue;
    if (para == 0 && copia_do_sistema_indisponivel(errno)) break;
    return Erro{errno, {}};
  }
  return copiar_lendo_e_escrevendo(origem, destino, copiados);
}
