// COFRALI: as versões guardadas do arquivo de dados, para desfazer.
//
// Cada gravação que muda a lista guarda o conteúdo que ela substitui, byte a
// byte, num diretório ao lado do arquivo de verdade (links seguidos):
// ".investimentos.json.versoes", só do dono. Cada versão é um arquivo cujo
// nome diz a ordem e quando o conteúdo foi gravado,
// "0000000042-1765726330.json" (ao menos dez algarismos de ordem; passando
// de 9999999999, onze, e assim por diante); onde o sistema deixa, é o próprio
// arquivo substituído com mais um nome (um link físico, sem cópia). Só as
// VERSOES_GUARDADAS mais novas ficam. O diretório só é mexido com a trava do
// diretório do arquivo na mão.
//
// Uma versão volta a ser a lista inteira: só um diretório e versões em que
// ninguém mais pode ter mexido são usados. O diretório tem de ser um
// diretório de verdade (não um link), do dono do arquivo de dados ou de quem
// roda o programa, sem escrita para o grupo nem para os outros; cada versão,
// um arquivo comum (nunca seguido por um link) de um desses donos.
#pragma once

#include "app_sistema.h"

#include <cstdint>
#include <string>
#include <vector>

/// Quantas versões ficam: a gravação que guarda a 21ª apaga a mais velha.
constexpr size_t VERSOES_GUARDADAS = 20;

/// Uma versão: o nome do arquivo dela no diretório das versões, a ordem em
/// que foi guardada e quando o conteúdo dela foi gravado (segundos desde
/// 1970).
struct Versao {
  std::string nome;
  uint64_t ordem = 0;
  int64_t segundos = 0;
};

/// O nome do diretório das versões do arquivo `nome`, ao lado dele.
std::string nomear_diretorio_de_versoes(const std::string& nome);

/// Abre o diretório das versões do arquivo `nome` (identificado como
/// `arquivo`; existe == false se ele ainda não existe) em *versoes, só se ele
/// é de confiança; senão o erro explica por quê. Com `criar`, cria-o se não
/// existe, e *criado diz se foi agora.
Erro abrir_versoes(const Diretorio& diretorio, const std::string& nome, const Identidade& arquivo, bool criar,
                   Diretorio* versoes, bool* criado);

/// Se a versão identificada é de um dono em que se pode confiar (o do
/// arquivo de dados, `arquivo`, ou quem roda o programa).
Erro conferir_dono_da_versao(const Identidade& versao, const Identidade& arquivo);

/// As versões do diretório aberto, da mais nova (a versão 1) para a mais
/// velha. As que têm nome de versão mas não são de confiança (um link, um
/// arquivo de outro dono) ficam de fora, cada uma com o porquê em
/// *recusadas, se dado.
std::vector<Versao> listar_versoes(const Diretorio& versoes, const Identidade& arquivo,
                                   std::vector<std::string>* recusadas = nullptr);

/// A data de uma versão como as mensagens a mostram, na hora local:
/// "14/12/2026 15:32:10".
std::string formatar_data(int64_t segundos);

/// O que guardar_versao deixou.
struct VersaoGuardada {
  Diretorio versoes;       // aberto, para quem poda ou desfaz; fechar com fechar_diretorio
  std::string nome;        // a versão criada agora ("" se nenhuma)
  bool ligada = false;     // o arquivo tem um nome no diretório das versões (um link físico)
  bool diretorio_criado = false;  // o diretório das versões nasceu agora
};

/// Com a trava do diretório na mão e o arquivo `nome` aberto em `original`
/// (-1 se ele não existe, e então a versão é a lista vazia): guarda o
/// conteúdo dele como a versão mais nova, com um link físico ou, onde o
/// sistema não deixa, uma cópia levada ao disco. Se ele já é a versão mais
/// nova (uma gravação morreu antes da troca), nada é criado. Devolve false,
/// com o motivo em *erro, se não conseguiu: a gravação segue sem a versão.
bool guardar_versao(const Diretorio& diretorio, const std::string& nome, int original, VersaoGuardada* guardada,
                    std::string* erro);

/// Depois da troca: apaga as versões além das VERSOES_GUARDADAS mais novas
/// (só as de confiança; `arquivo` é o arquivo de dados como foi lido).
void podar_versoes(const Diretorio& versoes, const Identidade& arquivo);

/// Sem a troca: tira a versão que guardar_versao criou (ela é igual ao
/// arquivo, que ficou como estava) e o diretório das versões, se ele nasceu
/// agora e ficou vazio.
void desfazer_versao_guardada(const Diretorio& diretorio, const std::string& nome, VersaoGuardada* guardada);
