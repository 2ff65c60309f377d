// COFRALI: o que a gravação do arquivo de dados (app_arquivo.cpp) usa da
// leitura dele (app_arquivo_leitura.cpp), e o resto do programa não chama.
#pragma once

#include "app_json.h"
#include "app_partes.h"
#include "app_sistema.h"
#include "app_texto.h"

#include <string>
#include <string_view>
#include <vector>

/// "lendo 'investimentos.json': ", o começo de toda mensagem sobre o arquivo.
inline std::string contexto(std::string_view acao, const std::string& caminho) {
  return std::string(acao) + " " + citar_caminho(caminho) + ": ";
}

/// O nome que fica depois do diretório.
inline std::string nome_de(const std::string& caminho) { return caminho.substr(diretorio_de(caminho).size()); }

/// Entrega cada investimento do arquivo aberto, do começo.
bool ler_e_entregar(int descritor, const VisitarGravado& visitar, std::string* erro);

/// O mesmo, em partes (app_partes.h).
bool ler_e_entregar_em_partes(int descritor, const std::vector<const LeituraEmPartes*>& passadas, std::string* erro);
