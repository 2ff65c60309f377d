// COFRALI: as versões guardadas do arquivo de dados, para desfazer.
//
// Cada gravação que muda a lista guarda o conteúdo que ela substitui, byte a
// byte, num diretório ao lado do arquivo de verdade (links seguidos):
// ".investimentos.json.versoes", só do dono. Cada versão é um arquivo cujo
// nome diz a ordem e quando o conteúdo foi gravado,
// "0000000042-1765726330.json"; onde o sistema deixa, é o próprio arquivo
// substituído com mais um nome (um link físico, sem cópia). Só as
// VERSOES_GUARDADAS mais novas ficam. O diretório só é mexido com a trava do
// diretório do arquivo na mão.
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

/// As versões do diretório aberto, da mais nova (a versão 1) para a mais
/// velha.
std::vector<Versao> listar_versoes(const Diretorio& versoes);

/// A data de uma versão como as mensagens a mostram, na hora local:
/// "14/12/2026 15:32:10".
std::string formatar_data(int64_t segundos);

/// O que guardar_versao deixou.
struct VersaoGuardada {
  Diretorio versoes;       // aberto, para quem poda ou desfaz; fechar com fechar_diretorio
  std::string nome;        // a versão criada agora ("" se nenhuma)
  bool ligada = false;     // o arquivo tem um nome no diretório das versões (um link físico)
};

/// Com a trava do diretório na mão e o arquivo `nome` aberto em `original`
/// (-1 se ele não existe, e então a versão é a lista vazia): guarda o
/// conteúdo dele como a versão mais nova, com um link físico ou, onde o
/// sistema não deixa, uma cópia levada ao disco. Se ele já é a versão mais
/// nova (uma gravação morreu antes da troca), nada é criado. Devolve false,
/// com o motivo em *erro, se não conseguiu: a gravação segue sem a versão.
bool guardar_versao(const Diretorio& diretorio, const std::string& nome, int original, VersaoGuardada* guardada,
                    std::string* erro);

/// Depois da troca: apaga as versões além das VERSOES_GUARDADAS mais novas.
void podar_versoes(const Diretorio& versoes);
