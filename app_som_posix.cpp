// COFRALI: a música de fundo no Linux, com a libsndfile e o ALSA.
//
// A música toca numa thread própria, do abrir o arquivo à última amostra,
// para que a tela inicial nunca espere pelo som. As bibliotecas de áudio
// são carregadas por essa thread com dlopen: a abertura não paga pela carga
// delas.
#include "app_som.h"

#include "app_sistema.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <sndfile.h>
#include <unistd.h>

#include <vector>

namespace {
// As funções usadas das duas bibliotecas, achadas em tempo de execução.
struct BibliotecasDeSom {
  decltype(&sf_open) abrir_arquivo;
  decltype(&sf_readf_short) ler_16_bits;
  decltype(&sf_readf_int) ler_32_bits;
  decltype(&sf_readf_float) ler_flutuante;
  decltype(&sf_close) fechar_arquivo;
  decltype(&snd_lib_error_set_handler) desviar_erros;
  decltype(&snd_pcm_open) abrir_saida;
  decltype(&snd_pcm_nonblock) mudar_bloqueio;
  decltype(&snd_pcm_set_params) configurar_saida;
  decltype(&snd_pcm_writei) tocar;
  decltype(&snd_pcm_recover) recuperar;
  decltype(&snd_pcm_drain) esvaziar;
  decltype(&snd_pcm_close) fechar_saida;
};
}  // namespace

template <typename Funcao>
static bool achar(void* biblioteca, const char* nome, Funcao* funcao) {
  *funcao = reinterpret_cast<Funcao>(dlsym(biblioteca, nome));
  return *funcao != nullptr;
}

static bool carregar_bibliotecas_de_som(BibliotecasDeSom* som) {
  void* sndfile = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  return sndfile != nullptr && alsa != nullptr && achar(sndfile, "sf_open", &som->abrir_arquivo) &&
         achar(sndfile, "sf_readf_short", &som->ler_16_bits) && achar(sndfile, "sf_readf_int", &som->ler_32_bits) &&
         achar(sndfile, "sf_readf_float", &som->ler_flutuante) && achar(sndfile, "sf_close", &som->fechar_arquivo) &&
         achar(alsa, "snd_lib_error_set_handler", &som->desviar_erros) &&
         achar(alsa, "snd_pcm_open", &som->abrir_saida) && achar(alsa, "snd_pcm_nonblock", &som->mudar_bloqueio) &&
         achar(alsa, "snd_pcm_set_params", &som->configurar_saida) && achar(alsa, "snd_pcm_writei", &som->tocar) &&
         achar(alsa, "snd_pcm_recover", &som->recuperar) && achar(alsa, "snd_pcm_drain", &som->esvaziar) &&
         achar(alsa, "snd_pcm_close", &som->fechar_saida);
}

// O ALSA escreve os próprios erros na saída de erros; aqui eles não servem
// a ninguém, e a saída de erros é do programa.
static void silenciar_alsa(const char*, int, const char*, int, const char*, ...) {}

// As amostras vão à placa no formato em que estão no arquivo (16 bits, 32
// bits ou ponto flutuante), sem conversão que as altere.
static snd_pcm_format_t escolher_formato(const SF_INFO& info) {
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: return SND_PCM_FORMAT_S32;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: return SND_PCM_FORMAT_FLOAT;
    default: return SND_PCM_FORMAT_S16;
  }
}

// Lê e toca bloco a bloco: a música nunca fica inteira em memória.
static void tocar_ate_o_fim(const BibliotecasDeSom& som, SNDFILE* arquivo, snd_pcm_t* saida,
                            snd_pcm_format_t formato, int canais) {
  constexpr sf_count_t QUADROS = 4096;
  std::vector<char> bloco(static_cast<size_t>(QUADROS * canais) * 4);
  for (;;) {
    sf_count_t lidos;
    if (formato == SND_PCM_FORMAT_S32) lidos = som.ler_32_bits(arquivo, reinterpret_cast<int*>(bloco.data()), QUADROS);
    else if (formato == SND_PCM_FORMAT_FLOAT) lidos = som.ler_flutuante(arquivo, reinterpret_cast<float*>(bloco.data()), QUADROS);
    else lidos = som.ler_16_bits(arquivo, reinterpret_cast<short*>(bloco.data()), QUADROS);
    if (lidos <= 0) return;
    const char* resto = bloco.data();
    size_t bytes_por_quadro = static_cast<size_t>(canais) * (formato == SND_PCM_FORMAT_S16 ? 2 : 4);
    while (lidos > 0) {
      snd_pcm_sframes_t tocados = som.tocar(saida, resto, static_cast<snd_pcm_uframes_t>(lidos));
      if (tocados < 0 && som.recuperar(saida, static_cast<int>(tocados), 1) < 0) return;
      if (tocados < 0) continue;
      lidos -= tocados;
      resto += static_cast<size_t>(tocados) * bytes_por_quadro;
    }
  }
}

static void tocar_em_segundo_plano(const std::string& caminho) {
  BibliotecasDeSom som;
  if (!carregar_bibliotecas_de_som(&som)) return;
  som.desviar_erros(silenciar_alsa);
  SF_INFO info{};
  SNDFILE* arquivo = som.abrir_arquivo(caminho.c_str(), SFM_READ, &info);
  if (arquivo == nullptr) return;
  snd_pcm_t* saida = nullptr;
  snd_pcm_format_t formato = escolher_formato(info);
  // Abrir sem bloquear: uma placa ocupada recusa na hora em vez de esperar.
  if (som.abrir_saida(&saida, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0) {
    if (som.mudar_bloqueio(saida, 0) == 0 &&
        som.configurar_saida(saida, formato, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(info.channels),
                             static_cast<unsigned>(info.samplerate), 1, 500000) == 0) {
      tocar_ate_o_fim(som, arquivo, saida, formato, info.channels);
      som.esvaziar(saida);
    }
    som.fechar_saida(saida);
  }
  som.fechar_arquivo(arquivo);
}

void tocar_musica_de_fundo(const std::string& arquivo) {
  // Sem o arquivo não há o que tocar: nem se cria a thread.
  if (access(arquivo.c_str(), F_OK) != 0) return;
  // Se a thread da música recebesse um Ctrl+C, o programa morreria mesmo no
  // meio de uma gravação, que só a principal segura.
  iniciar_thread_sem_sinais([arquivo] { tocar_em_segundo_plano(arquivo); });
}

// A thread solta some com o processo: esperar por ela prenderia o fim num
// dispositivo de som travado.
void parar_musica_de_fundo() {}
