// A música de fundo: toca as amostras do arquivo, nunca atrasa nem suja a
// tela, e some em silêncio quando não há som.
#include "programa.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include <sys/stat.h>

namespace {


class Som : public TesteComDiretorio {
 protected:
  // Uma configuração do ALSA cujo dispositivo padrão grava num arquivo o
  // que recebe, sobre um dispositivo nulo.
  OpcoesExecucao com_alsa_em_arquivo(const std::string& destino) {
    std::string configuracao = base + "/alsa.conf";
    gravar_arquivo(configuracao, "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + destino +
                                     "\"\n  format \"raw\"\n}\n");
    OpcoesExecucao opcoes;
    opcoes.ambiente.push_back("ALSA_CONFIG_PATH=" + configuracao);
    return opcoes;
  }
  // Sem placa de som: o dispositivo padrão aponta para uma placa que não há.
  OpcoesExecucao sem_placa() {
    std::string configuracao = base + "/alsa.conf";
    gravar_arquivo(configuracao, "pcm.!default { type hw card 99 }\n");
    OpcoesExecucao opcoes;
    opcoes.ambiente.push_back("ALSA_CONFIG_PATH=" + configuracao);
    return opcoes;
  }
};

TEST_F(Som, AsAmostrasDoArquivoChegamAoDispositivo) {
  if (sob_o_wine()) GTEST_SKIP() << "o dispositivo de som do ALSA";
  preparar(SEMENTE);
  const std::string amostras = gerar_tom(2, 8000, 0.75);
  gravar_arquivo(diretorio + "/" + MUSICA, montar_wav(2, 8000, amostras));
  const std::string tocado = base + "/tocado.raw";

  Sessao sessao = iniciar_sessao(diretorio, com_alsa_em_arquivo(tocado));
  ASSERT_TRUE(esperar_texto(&sessao, "Digite uma opção: "));
  // A música toca enquanto o programa espera o usuário.
  for (int i = 0; i < 2000 && ler_arquivo(tocado).value_or("").size() < amostras.size(); ++i) usleep(5000);
  Execucao execucao = encerrar_sessao(&sessao);

  EXPECT_EQ(ler_arquivo(tocado), amostras);
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);
  std::filesystem::remove(diretorio + "/" + MUSICA);
  EXPECT_EQ(execucao.saida, rodar("").saida);  // a tela é a mesma sem música
}

TEST_F(Som, SemPlacaDeSomOuSemAudioValidoNadaMuda) {
  preparar(SEMENTE);
  const std::string tela_sem_musica = rodar("1\n").saida;
  for (const std::string& conteudo : {montar_wav(1, 44100, gerar_tom(1, 44100, 0.2)), std::string("não é áudio"),
                                      std::string()}) {
    gravar_arquivo(diretorio + "/" + MUSICA, conteudo);
    Execucao execucao = rodar("1\n", sem_placa());
    EXPECT_EQ(execucao.saida, tela_sem_musica);
    EXPECT_EQ(execucao.erros, "");
    EXPECT_EQ(execucao.status, 0);
    // E com o ALSA como está nesta máquina.
    execucao = rodar("1\n");
    EXPECT_EQ(execucao.saida, tela_sem_musica);
    EXPECT_EQ(execucao.erros, "");
  }
}

TEST_F(Som, OProgramaNaoEsperaPelaMusica) {
  if (sob_o_wine()) GTEST_SKIP() << "o dispositivo de som do ALSA";
  // O dispositivo grava num FIFO sem leitor: abrir o FIFO trava a thread da
  // música para sempre. A tela e o fim da entrada não podem notar.
  preparar(SEMENTE);
  gravar_arquivo(diretorio + "/" + MUSICA, montar_wav(1, 8000, gerar_tom(1, 8000, 2)));
  const std::string fifo = base + "/travado";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Sessao sessao = iniciar_sessao(diretorio, com_alsa_em_arquivo(fifo));
  ASSERT_TRUE(esperar_texto(&sessao, "Digite uma opção: "));
  digitar(&sessao, "1\n");
  ASSERT_TRUE(esperar_texto(&sessao, "Digite uma opção: "));
  Execucao execucao = encerrar_sessao(&sessao);
  EXPECT_EQ(execucao.status, 0);  // 137 seria o SIGKILL de quem cansou de esperar
  EXPECT_EQ(execucao.erros, "");
  std::filesystem::remove(diretorio + "/" + MUSICA);
  EXPECT_EQ(execucao.saida, rodar("1\n").saida);
}

}  // namespace
