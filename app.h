// COFRALI: o gerenciador de investimentos, as telas e as ações do menu.
//
// O estado do programa é só o arquivo de dados. Cada tela lê o arquivo; cada
// ação lê o que precisa, pede o que falta ao usuário e entrega a sua mudança
// ao arquivo, que a aplica sobre o conteúdo que estiver lá na hora de gravar;
// entre duas ações o programa não guarda nada. Quem quer o mapa dos outros
// arquivos: o README, "Para quem desenvolve".
//
// Este cabeçalho é a porta de entrada: o main só precisa do programa
// inteiro. O laço e o menu (app.cpp), as telas (app_telas), as ações
// (app_acoes) e a linha de comando (app_linha_de_comando) são internos; os
// testes usam o programa construído, como o usuário o usa.
#pragma once

/// O programa inteiro, sobre o investimentos.json do diretório de trabalho
/// (ou o arquivo de --arquivo): a música, a abertura, o total, a tabela e o
/// laço do menu; as opções da linha de comando (--help, --version, as
/// versões guardadas, a planilha) atendidas sem abrir o menu. Devolve o
/// código de saída do processo: 2 para um argumento que não serve.
int executar_programa(int argc, char** argv);
