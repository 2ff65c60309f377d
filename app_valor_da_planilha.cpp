// COFRALI: o valor de uma célula de planilha em português.
#include "app_valor_da_planilha.h"

#include "app_texto.h"

#include <cstdint>

namespace {
// Uma célula desmontada: o sinal e o número como a planilha o escreveu, com
// os separadores.
struct Celula {
  bool negativo = false;
  std::string_view numero;
};
}  // namespace

static bool so_algarismos(std::string_view texto) {
  return !texto.empty() && texto.find_first_not_of("0123456789") == std::string_view::npos;
}

// Tira o sinal, o R$ e os parênteses da volta do número: "-R$ 300",
// "R$ -300", "- R$ 300", "(R$ 300)" e "(300)" são todos -300. Um sinal só, e
// nenhum dentro de parênteses. false se sobra alguma coisa fora do lugar.
static bool desmontar(std::string_view texto, Celula* celula) {
  bool parenteses = texto.size() >= 2 && texto.front() == '(' && texto.back() == ')';
  if (parenteses) texto = aparar_espacos(texto.substr(1, texto.size() - 2));
  int sinais = 0;
  auto tirar_sinal = [&] {
    if (texto.empty() || (texto[0] != '-' && texto[0] != '+')) return;
    celula->negativo = texto[0] == '-';
    ++sinais;
    texto = aparar_espacos(texto.substr(1));
  };
  tirar_sinal();
  if (texto.starts_with("R$")) {
    texto = aparar_espacos(texto.substr(2));
    tirar_sinal();
  }
  if (sinais > 1 || (parenteses && sinais > 0)) return false;
  celula->negativo = celula->negativo || parenteses;
  celula->numero = texto;
  return !texto.empty();
}

// Os reais de um número com o ponto nos milhares ("2.000.000": o primeiro
// grupo de 1 a 3 algarismos, sem zero na frente, os outros de 3) ou sem
// separador ("2000"), só os algarismos em *reais.
static bool ler_milhares(std::string_view numero, std::string* reais) {
  size_t ponto = numero.find('.');
  if (ponto == std::string_view::npos) {
    if (!so_algarismos(numero)) return false;
    reais->assign(numero);
    return true;
  }
  std::string_view primeiro = numero.substr(0, ponto);
  if (!so_algarismos(primeiro) || primeiro.size() > 3 || primeiro[0] == '0') return false;
  reais->assign(primeiro);
  for (size_t pos = ponto; pos < numero.size(); pos += 4) {
    if (numero[pos] != '.' || pos + 4 > numero.size() || !so_algarismos(numero.substr(pos + 1, 3))) return false;
    reais->append(numero.substr(pos + 1, 3));
  }
  return true;
}

// Como uma planilha escreve um número grande demais para a coluna ou sem
// formato: 9,00719925474099E+015.
static bool eh_notacao_cientifica(std::string_view numero) {
  size_t e = numero.find_first_of("Ee");
  if (e == std::string_view::npos || e == 0) return false;
  std::string_view mantissa = numero.substr(0, e), expoente = numero.substr(e + 1);
  if (!expoente.empty() && (expoente[0] == '+' || expoente[0] == '-')) expoente.remove_prefix(1);
  size_t virgula = mantissa.find_first_of(",.");
  bool mantissa_boa = virgula == std::string_view::npos
                          ? so_algarismos(mantissa)
                          : so_algarismos(mantissa.substr(0, virgula)) && so_algarismos(mantissa.substr(virgula + 1));
  return mantissa_boa && so_algarismos(expoente);
}

// Os reais com o sinal, convertidos; o motivo, se não cabem em 64 bits.
static bool converter_reais(std::string_view celula, bool negativo, const std::string& reais, int64_t* valor,
                            std::string* motivo) {
  if (converter_inteiro((negativo ? "-" : "") + reais, valor) == Conversao::ok) return true;
  *motivo = resumir_digitado(celula) + " está " + std::string(FORA_DO_INTERVALO);
  return false;
}

// Os inteiros vizinhos de reais com centavos, para a dica de arredondar: os
// reais e um a mais, com o sinal; nada se um deles não cabe.
static std::string sugerir_arredondamento(bool negativo, const std::string& reais) {
  int64_t menor = 0;
  if (converter_inteiro((negativo ? "-" : "") + reais, &menor) != Conversao::ok) return "";
  if (negativo ? menor == INT64_MIN : menor == INT64_MAX) return "";
  int64_t maior = negativo ? menor - 1 : menor + 1;
  return " (para " + std::to_string(menor) + " ou " + std::to_string(maior) + ")";
}

bool converter_valor_da_planilha(std::string_view celula, int64_t* valor, std::string* motivo) {
  // O que o prompt aceita (1500, -20, 1_500) vale aqui também.
  switch (converter_inteiro(celula, valor)) {
    case Conversao::ok: return true;
    case Conversao::fora_do_intervalo:
      *motivo = resumir_digitado(celula) + " está " + std::string(FORA_DO_INTERVALO);
      return false;
    case Conversao::nao_e_inteiro: break;
  }
  std::string_view texto = aparar_espacos(celula);
  if (texto.empty()) {
    *motivo = "o valor está vazio";
    return false;
  }
  const std::string citada = resumir_digitado(celula);
  Celula partes;
  bool desmontada = desmontar(texto, &partes);
  if (desmontada && eh_notacao_cientifica(partes.numero)) {
    *motivo = citada + " está em notação científica, e a planilha pode tê-lo arredondado: formate a coluna valor "
                       "como número sem casas decimais e grave o CSV de novo";
    return false;
  }
  const std::string formas = "(2000, 2.000, R$ 2.000,00, -R$ 300 ou (R$ 300))";
  if (!desmontada || partes.numero.find_first_not_of("0123456789.,") != std::string_view::npos) {
    *motivo = citada + " não é um valor em reais: escreva reais inteiros, como uma planilha os escreve " + formas;
    return false;
  }
  size_t virgula = partes.numero.find(',');
  std::string_view inteiro = partes.numero.substr(0, virgula);
  std::string_view decimais = virgula == std::string_view::npos ? "" : partes.numero.substr(virgula + 1);
  std::string reais;
  if (!ler_milhares(inteiro, &reais) || (virgula != std::string_view::npos && !so_algarismos(decimais))) {
    *motivo = citada + " não tem os separadores de uma planilha em português: o ponto separa os milhares (2.000) "
                       "e a vírgula os centavos (2.000,00)";
    return false;
  }
  // "1,500" é um e meio para uma planilha pt-BR e mil e quinhentos para uma
  // americana: nenhum dos dois é escolhido calado.
  if (decimais.size() == 3 && inteiro.find('.') == std::string_view::npos) {
    std::string_view significativos = decimais.substr(0, decimais.find_last_not_of('0') + 1);
    std::string em_portugues = reais + (significativos.empty() ? "" : "," + std::string(significativos));
    *motivo = citada + " é ambíguo: em pt-BR a vírgula separa os decimais, e isso é " + (partes.negativo ? "-" : "") +
              em_portugues + "; se são " + (partes.negativo ? "-" : "") + reais + std::string(decimais) +
              " reais, escreva sem a vírgula ou com o ponto nos milhares";
    return false;
  }
  if (decimais.find_first_not_of('0') != std::string_view::npos) {
    *motivo = citada + " tem centavos, e os valores são em reais inteiros: arredonde-o na planilha" +
              sugerir_arredondamento(partes.negativo, reais);
    return false;
  }
  return converter_reais(celula, partes.negativo, reais, valor, motivo);
}
