// Ajudante dos testes sob o Wine: a troca da metade do Windows para um
// arquivo que ainda não existe, com outro programa criando o arquivo logo
// depois da última conferência (aqui, dentro dela, que é o mais perto da
// troca que se chega). A troca só pode ocupar um lugar livre: o arquivo de
// fora fica. Escreve como a troca terminou e o que ficou em investimentos.json.
#include "app_sistema.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <io.h>

int main() {
  _setmode(_fileno(stdout), _O_BINARY);  // "\n", não "\r\n": a saída é comparada byte a byte
  Diretorio diretorio;
  Descritor novo;
  Erro erro = abrir_diretorio("", &diretorio);
  if (!erro) erro = criar_exclusivo(diretorio, "novo.tmp", true, &novo);
  if (!erro) erro = escrever_tudo(novo.numero, "nosso");
  novo.fechar_agora();
  if (erro) {
    std::printf("preparando: %s\n", descrever(erro).c_str());
    return 1;
  }
  auto criar_por_fora = [] {
    std::ofstream("investimentos.json", std::ios::binary) << "de fora";
    return true;
  };
  Troca troca = trocar_arquivo(diretorio, "novo.tmp", "investimentos.json", false, criar_por_fora);
  if (troca.fim != Troca::trocado) (void)apagar(diretorio, "novo.tmp");
  std::ifstream ficou("investimentos.json", std::ios::binary);
  std::string conteudo{std::istreambuf_iterator<char>(ficou), std::istreambuf_iterator<char>()};
  const char* fim = troca.fim == Troca::trocado ? "trocado" : troca.fim == Troca::mudou_por_fora ? "mudou por fora" : "falhou";
  std::printf("%s\n%s\n", fim, conteudo.c_str());
  return 0;
}
